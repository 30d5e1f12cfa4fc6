// Colours are grey levels with alpha; the panel window is cleared to transparent first, so on a
// screen without compositing they show as premultiplied over black.
#include "presentation/TrayNotificationView.h"

#include <gtk/gtk.h>

#include <cmath>

#include "presentation/TrayNotificationCorvaneView.h"
#include "presentation/TrayNotificationCorvaneView20.h"

namespace ondrel::internal {

namespace {

gboolean RedrawLater(gpointer data) {
  gtk_widget_queue_draw(GTK_WIDGET(data));
  g_object_unref(data);
  return G_SOURCE_REMOVE;
}

}  // namespace

std::unique_ptr<TrayNotificationView> TrayNotificationView::create(std::string const& className,
                                                                   GtkWidget* view,
                                                                   GtkWidget* closeButton) {
  if (className == "TrayNotificationCorvaneView") {
    return std::make_unique<TrayNotificationCorvaneView>(view, closeButton);
  }
  if (className == "TrayNotificationCorvaneView20") {
    return std::make_unique<TrayNotificationCorvaneView20>(view, closeButton);
  }
  return std::make_unique<TrayNotificationView>(view, closeButton);
}

TrayNotificationView::TrayNotificationView(GtkWidget* view, GtkWidget* closeButton)
    : mView(view), mCloseButton(closeButton) {
  if (mCloseButton != nullptr) {
    gtk_widget_set_opacity(mCloseButton, kCloseButtonAlpha);
  }
  setCloseButtonVisible(false);
}

void TrayNotificationView::setCloseButtonVisible(bool visible) {
  if (mCloseButton != nullptr) {
    gtk_widget_set_visible(mCloseButton, visible);
  }
}

void TrayNotificationView::setMouseOverView(bool over) {
  mMouseOverView.store(over);
  if (mView != nullptr) {
    gtk_widget_queue_draw(mView);
  }
  setCloseButtonVisible(over);
}

void TrayNotificationView::mouseEntered() {
  if (!mMouseOverView.load()) {
    setMouseOverView(true);
  }
}

void TrayNotificationView::mouseExited() {
  if (mMouseOverView.load()) {
    setMouseOverView(false);
  }
}

void TrayNotificationView::onCloseButton() {
  mMouseOverView.store(false);
  if (mActions.closeWindow) {
    mActions.closeWindow();
  }
  if (mView != nullptr) {
    g_idle_add(RedrawLater, g_object_ref(mView));
  }
}

void TrayNotificationView::mouseUp() {
  if (mActions.clicked) {
    mActions.clicked();
  }
}

void TrayNotificationView::clearRect(cairo_t* cr, PanelRect const& dirty) {
  cairo_rectangle(cr, dirty.x, dirty.y, dirty.width, dirty.height);
  cairo_clip(cr);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

void TrayNotificationView::roundedPath(cairo_t* cr, double width, double height, double radius) {
  double const x = 1.0;
  double const y = 1.0;
  double const w = width - 2.0;
  double const h = height - 2.0;
  cairo_new_path(cr);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 1.5 * M_PI);
  cairo_arc(cr, x + w - radius, y + radius, radius, 1.5 * M_PI, 2.0 * M_PI);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0.0, 0.5 * M_PI);
  cairo_arc(cr, x + radius, y + h - radius, radius, 0.5 * M_PI, M_PI);
  cairo_close_path(cr);
}

void TrayNotificationView::drawRect(cairo_t* cr, PanelRect const& dirty, double width,
                                    double height) const {
  cairo_save(cr);
  clearRect(cr, dirty);
  roundedPath(cr, width, height, kCornerRadius);
  cairo_set_line_width(cr, kLineWidth);
  cairo_set_source_rgba(cr, kBackgroundWhite, kBackgroundWhite, kBackgroundWhite, kBackgroundAlpha);
  cairo_fill_preserve(cr);
  if (mMouseOverView.load()) {
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, kOutlineAlpha);
    cairo_stroke(cr);
  }
  cairo_new_path(cr);
  cairo_restore(cr);
}

}  // namespace ondrel::internal
