#include "presentation/TrayNotificationCorvaneView.h"

#include <cairo.h>

#include <cmath>

namespace ondrel::internal {

TrayNotificationCorvaneView::TrayNotificationCorvaneView(GtkWidget* view, GtkWidget* closeButton)
    : TrayNotificationView(view, closeButton) {
  setCloseButtonVisible(true);
}

void TrayNotificationCorvaneView::drawRect(cairo_t* cr, PanelRect const& dirty, double width,
                                           double height) const {
  cairo_save(cr);
  clearRect(cr, dirty);
  // The band is measured from the view's top edge; the clip keeps drawing inside `dirty`.
  cairo_rectangle(cr, 0, 0, width, kBandHeight);
  cairo_set_source_rgba(cr, kBackgroundWhite, kBackgroundWhite, kBackgroundWhite, kBandAlpha);
  cairo_fill(cr);
  cairo_rectangle(cr, 0, kBandHeight, width, std::fmax(0.0, height - kBandHeight));
  cairo_set_source_rgba(cr, kBackgroundWhite, kBackgroundWhite, kBackgroundWhite, kBackgroundAlpha);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace ondrel::internal
