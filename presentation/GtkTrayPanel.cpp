// All GTK work runs on the GTK thread through GtkThread::invoke(). Signal handlers receive the
// panel itself; they can only run on the GTK thread, where the destructor also tears the window
// down, so no handler outlives the panel.
#include "presentation/GtkTrayPanel.h"

#include <gdk/gdkwayland.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "extension/ExtensionLog.h"
#include "presentation/GtkThread.h"
#include "presentation/SibImage.h"
#include "utils/MutexLock.h"

namespace ondrel::internal {

struct GtkTrayPanel::Widgets {
  GtkWidget* window = nullptr;
  GtkWidget* frame = nullptr;  // an OndrelPanelFrame between the window and the view
  GtkWidget* view = nullptr;
  GtkWidget* icon = nullptr;
  GtkWidget* title = nullptr;
  GtkWidget* message = nullptr;
  GtkWidget* closeButton = nullptr;
  PanelRect iconFrame, titleFrame, messageFrame;
  std::string viewClass;
  bool wayland = false;     // the display is a Wayland compositor
  bool layerShell = false;  // the window is a layer-shell surface on it
};

namespace {

constexpr double kTitleExtraHeight = 12.0;

// The window's one child, holding the view. It asks for exactly the panel's frame and gives the
// view exactly that: left to itself, the window would take the view's natural size, and a
// GtkFixed asks for the natural size of each child — for a label, its whole text on one line,
// for the close button its theme's minimum, past the view's right edge. The view's children
// keep their own frames inside it, and whatever reaches past the panel's edges is cut off.
struct OndrelPanelFrame {
  GtkBin parent;
  int width;
  int height;
};

struct OndrelPanelFrameClass {
  GtkBinClass parentClass;
};

G_DEFINE_TYPE(OndrelPanelFrame, ondrel_panel_frame, GTK_TYPE_BIN)

OndrelPanelFrame* AsPanelFrame(GtkWidget* widget) {
  return G_TYPE_CHECK_INSTANCE_CAST(widget, ondrel_panel_frame_get_type(), OndrelPanelFrame);
}

GtkSizeRequestMode PanelFrameRequestMode(GtkWidget*) {
  return GTK_SIZE_REQUEST_CONSTANT_SIZE;
}

void PanelFrameWidth(GtkWidget* widget, int* minimum, int* natural) {
  *minimum = *natural = AsPanelFrame(widget)->width;
}

void PanelFrameHeight(GtkWidget* widget, int* minimum, int* natural) {
  *minimum = *natural = AsPanelFrame(widget)->height;
}

void PanelFrameAllocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (child != nullptr && gtk_widget_get_visible(child)) {
    // GTK wants a child's size asked before it is allocated, even when the answer is not taken.
    GtkRequisition ignored{};
    gtk_widget_get_preferred_size(child, &ignored, nullptr);
    GtkAllocation exact = *allocation;
    gtk_widget_size_allocate(child, &exact);
  }
  gtk_widget_set_clip(widget, allocation);
}

void ondrel_panel_frame_class_init(OndrelPanelFrameClass* frameClass) {
  GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(frameClass);
  widgetClass->get_request_mode = PanelFrameRequestMode;
  widgetClass->get_preferred_width = PanelFrameWidth;
  widgetClass->get_preferred_height = PanelFrameHeight;
  widgetClass->size_allocate = PanelFrameAllocate;
}

void ondrel_panel_frame_init(OndrelPanelFrame* frame) {
  gtk_widget_set_has_window(GTK_WIDGET(frame), FALSE);
  frame->width = static_cast<int>(TrayPanelGeometry::kPanelWidth);
  frame->height = static_cast<int>(TrayPanelGeometry::kPanelHeight);
}

void SetPanelFrameSize(GtkWidget* widget, int width, int height) {
  OndrelPanelFrame* frame = AsPanelFrame(widget);
  if (frame->width != width || frame->height != height) {
    frame->width = width;
    frame->height = height;
    gtk_widget_queue_resize(widget);
  }
}

bool IsPlainName(std::string const& name) {
  return !name.empty() && name.size() < 128 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

// The object `id` of the builder when it is of `type`; null otherwise.
GtkWidget* Outlet(GtkBuilder* builder, char const* id, GType type) {
  GObject* object = gtk_builder_get_object(builder, id);
  if (object == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(object, type)) {
    return nullptr;
  }
  return GTK_WIDGET(object);
}

// The frame of a direct child of the view: its position in the GtkFixed and its size request.
PanelRect FrameIn(GtkWidget* view, GtkWidget* child) {
  if (child == nullptr || gtk_widget_get_parent(child) != view) {
    return PanelRect{};
  }
  int x = 0;
  int y = 0;
  gtk_container_child_get(GTK_CONTAINER(view), child, "x", &x, "y", &y, nullptr);
  int width = 0;
  int height = 0;
  gtk_widget_get_size_request(child, &width, &height);
  return PanelRect{static_cast<double>(x), static_cast<double>(y),
                   static_cast<double>(std::max(width, 0)),
                   static_cast<double>(std::max(height, 0))};
}

// The icon's representations: the sizes the icon theme has for a name (a scalable one counts as
// exactly the requested size), or the one size of an image file.
GdkPixbuf* LoadIcon(std::string const& icon, double width, double height) {
  if (icon.empty()) {
    return nullptr;
  }
  if (icon.front() == '/') {
    return gdk_pixbuf_new_from_file(icon.c_str(), nullptr);
  }
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  gint* sizes = gtk_icon_theme_get_icon_sizes(theme, icon.c_str());
  std::vector<SibImage::Representation> representations;
  for (gint* size = sizes; size != nullptr && *size != 0; ++size) {
    double const side = *size < 0 ? std::fmin(width, height) : static_cast<double>(*size);
    representations.push_back({side, side, ""});
  }
  g_free(sizes);
  SibImage const image(std::move(representations));
  SibImage::Representation const* best = image.bestRepresentationForSize(width, height);
  int const size = best != nullptr ? static_cast<int>(best->width) : static_cast<int>(width);
  if (size <= 0) {
    return nullptr;
  }
  return gtk_icon_theme_load_icon(theme, icon.c_str(), size, GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
}

// The image view shows the chosen representation fitted into its frame, as an image view does.
void SetIcon(GtkWidget* iconView, PanelRect const& frame, std::string const& icon) {
  if (iconView == nullptr) {
    return;
  }
  GdkPixbuf* pixbuf = LoadIcon(icon, frame.width, frame.height);
  if (pixbuf == nullptr) {
    char const* fallback = gtk_window_get_default_icon_name();
    pixbuf =
        LoadIcon(fallback != nullptr ? fallback : "dialog-information", frame.width, frame.height);
  }
  if (pixbuf == nullptr) {
    gtk_image_clear(GTK_IMAGE(iconView));
    return;
  }
  int const w = gdk_pixbuf_get_width(pixbuf);
  int const h = gdk_pixbuf_get_height(pixbuf);
  if (frame.width > 0 && frame.height > 0 && (w != frame.width || h != frame.height)) {
    double const scale = std::fmin(frame.width / w, frame.height / h);
    int const sw = std::max(1, static_cast<int>(std::lround(w * scale)));
    int const sh = std::max(1, static_cast<int>(std::lround(h * scale)));
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, sw, sh, GDK_INTERP_BILINEAR);
    g_object_unref(pixbuf);
    pixbuf = scaled;
  }
  gtk_image_set_from_pixbuf(GTK_IMAGE(iconView), pixbuf);
  if (pixbuf != nullptr) {
    g_object_unref(pixbuf);
  }
}

// The primary monitor, else the first; null without one.
GdkMonitor* PanelMonitor(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  return monitor;
}

PanelRect WorkArea(GdkMonitor* monitor) {
  if (monitor == nullptr) {
    return PanelRect{};
  }
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return PanelRect{static_cast<double>(area.x), static_cast<double>(area.y),
                   static_cast<double>(area.width), static_cast<double>(area.height)};
}

bool PointerInside(GdkDisplay* display, PanelRect const& frame) {
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) {
    return false;
  }
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return x >= frame.x && x < frame.x + frame.width && y >= frame.y && y < frame.y + frame.height;
}

gboolean OnWindowDraw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

gboolean OnViewDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* view = static_cast<TrayNotificationView*>(data);
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  view->drawRect(cr, PanelRect{x1, y1, x2 - x1, y2 - y1}, gtk_widget_get_allocated_width(widget),
                 gtk_widget_get_allocated_height(widget));
  return FALSE;
}

gboolean OnEnter(GtkWidget*, GdkEventCrossing*, gpointer data) {
  static_cast<TrayNotificationView*>(data)->mouseEntered();
  return FALSE;
}

gboolean OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  // Moving onto a child widget (the close button) is no leaving.
  if (event->detail != GDK_NOTIFY_INFERIOR) {
    static_cast<TrayNotificationView*>(data)->mouseExited();
  }
  return FALSE;
}

// On Wayland GDK can lose an enter: a surface unmapped under the pointer gets its leave only
// after it is gone, which GDK drops, and it then takes the pointer for still inside, so that the
// enter on the next mapping makes no crossing. Motion over the window says the same.
gboolean OnMotion(GtkWidget*, GdkEventMotion*, gpointer data) {
  static_cast<TrayNotificationView*>(data)->mouseEntered();
  return FALSE;
}

// A release on the window's own surface is a click on the view; one on a child surface (the
// close button's) belongs to that child, even when the child lets it propagate. The X server
// may hand the same release over twice (it arrives through more than one input device); it
// counts once.
struct ClickFilter {
  TrayNotificationView* view;
  guint32 lastRelease = 0;
};

gboolean OnWindowEvent(GtkWidget* window, GdkEvent* event, gpointer data) {
  auto* filter = static_cast<ClickFilter*>(data);
  if (event->type == GDK_BUTTON_RELEASE && event->button.button == GDK_BUTTON_PRIMARY &&
      event->button.window == gtk_widget_get_window(window) &&
      (filter->lastRelease == 0 || event->button.time != filter->lastRelease)) {
    filter->lastRelease = event->button.time;
    filter->view->mouseUp();
  }
  return FALSE;
}

void DeleteClickFilter(gpointer data, GClosure*) {
  delete static_cast<ClickFilter*>(data);
}

void OnCloseClicked(GtkButton*, gpointer data) {
  static_cast<TrayNotificationView*>(data)->onCloseButton();
}

GtkWidget* MakeWindow() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, "Notification");
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_resizable(w, FALSE);
  gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  gtk_window_set_accept_focus(w, FALSE);
  gtk_window_set_focus_on_map(w, FALSE);
  gtk_window_set_keep_above(w, TRUE);
  gtk_window_set_skip_taskbar_hint(w, TRUE);
  gtk_window_set_skip_pager_hint(w, TRUE);
  gtk_widget_set_app_paintable(window, TRUE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
    gtk_widget_set_visual(window, rgba);
  }
  gtk_widget_add_events(window, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                    GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  gtk_window_set_default_size(w, static_cast<int>(TrayPanelGeometry::kPanelWidth),
                              static_cast<int>(TrayPanelGeometry::kPanelHeight));
  return window;
}

// The Wayland compositor of `display` offers the layer shell. Its registry is asked first:
// gtk-layer-shell's own check warns on the terminal when the answer is no, and on any display
// other than a Wayland one it fails an assertion.
bool HasLayerShell(GdkDisplay* display) {
  return gdk_wayland_display_query_registry(display, "zwlr_layer_shell_v1") &&
         gtk_layer_is_supported();
}

// Says once in the log (GTK thread only) that the panel cannot be placed.
void NoteNoLayerShell() {
  static bool noted = false;
  if (!noted) {
    noted = true;
    ExtensionLog(10, "GtkTrayPanel",
                 "the compositor has no layer shell: the panel is a window it places itself");
  }
}

// Makes the (not yet realized) window a layer-shell surface above everything, anchored to the
// top right corner of its output at the screen margin, that never takes the keyboard. The
// compositor keeps it inside the output's usable area (clear of panels' exclusive zones).
void PlaceOnLayerShell(GtkWindow* window) {
  int const margin = static_cast<int>(TrayPanelGeometry::kScreenMargin);
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, "notifications");
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, margin);
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_RIGHT, margin);
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
}

}  // namespace

std::unique_ptr<GtkTrayPanel> GtkTrayPanel::load(std::string const& resourceDir,
                                                 std::string const& style) {
  GtkThread& gtk = GtkThread::Get();
  if (!gtk.available() || !IsPlainName(style) || resourceDir.empty()) {
    return nullptr;
  }
  std::string const path = resourceDir + "/" + style + ".ui";
  std::unique_ptr<GtkTrayPanel> panel;
  gtk.invoke([&] {
    GtkBuilder* builder = gtk_builder_new();
    GError* error = nullptr;
    if (gtk_builder_add_from_file(builder, path.c_str(), &error) == 0) {
      ExtensionLog(30, "GtkTrayPanel", "cannot load the view style %s: %s", path.c_str(),
                   error != nullptr ? error->message : "");
      g_clear_error(&error);
      g_object_unref(builder);
      return;
    }
    auto widgets = std::make_unique<Widgets>();
    widgets->view = Outlet(builder, "notificationView", GTK_TYPE_FIXED);
    if (widgets->view == nullptr || gtk_widget_get_parent(widgets->view) != nullptr) {
      ExtensionLog(30, "GtkTrayPanel", "view style %s has no top-level GtkFixed notificationView",
                   path.c_str());
      g_object_unref(builder);
      return;
    }
    widgets->icon = Outlet(builder, "iconView", GTK_TYPE_IMAGE);
    widgets->title = Outlet(builder, "textTitle", GTK_TYPE_LABEL);
    widgets->message = Outlet(builder, "textMessage", GTK_TYPE_LABEL);
    widgets->closeButton = Outlet(builder, "closeButton", GTK_TYPE_BUTTON);
    widgets->iconFrame = FrameIn(widgets->view, widgets->icon);
    widgets->titleFrame = FrameIn(widgets->view, widgets->title);
    widgets->messageFrame = FrameIn(widgets->view, widgets->message);
    if (widgets->title != nullptr && gtk_widget_get_parent(widgets->title) != widgets->view) {
      widgets->title = nullptr;
    }
    widgets->viewClass = gtk_widget_get_name(widgets->view);
    widgets->window = MakeWindow();
    widgets->wayland = GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widgets->window));
    widgets->layerShell =
        widgets->wayland && HasLayerShell(gtk_widget_get_display(widgets->window));
    if (widgets->layerShell) {
      PlaceOnLayerShell(GTK_WINDOW(widgets->window));
    } else if (widgets->wayland) {
      NoteNoLayerShell();
    }
    widgets->frame = GTK_WIDGET(g_object_new(ondrel_panel_frame_get_type(), nullptr));
    gtk_widget_set_size_request(widgets->view, static_cast<int>(TrayPanelGeometry::kPanelWidth),
                                static_cast<int>(TrayPanelGeometry::kPanelHeight));
    gtk_container_add(GTK_CONTAINER(widgets->frame), widgets->view);
    gtk_container_add(GTK_CONTAINER(widgets->window), widgets->frame);
    gtk_widget_show_all(widgets->frame);
    g_object_unref(builder);
    if (widgets->message != nullptr) {
      gtk_label_set_line_wrap(GTK_LABEL(widgets->message), TRUE);
      gtk_label_set_line_wrap_mode(GTK_LABEL(widgets->message), PANGO_WRAP_WORD_CHAR);
    }
    TrayPanelGeometry geometry(widgets->title != nullptr, widgets->iconFrame, widgets->titleFrame,
                               widgets->messageFrame);
    panel.reset(new GtkTrayPanel(std::move(widgets), geometry));
  });
  return panel;
}

bool GtkTrayPanel::hasStyle(std::string const& resourceDir, std::string const& style) {
  if (!IsPlainName(style) || resourceDir.empty()) {
    return false;
  }
  std::string const path = resourceDir + "/" + style + ".ui";
  return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) != FALSE;
}

GtkTrayPanel::GtkTrayPanel(std::unique_ptr<Widgets> widgets, TrayPanelGeometry geometry)
    : mWidgets(std::move(widgets)), mGeometry(geometry) {
  Widgets& w = *mWidgets;
  mView = TrayNotificationView::create(w.viewClass, w.view, w.closeButton);
  TrayNotificationView* view = mView.get();
  g_signal_connect(w.window, "draw", G_CALLBACK(OnWindowDraw), nullptr);
  g_signal_connect(w.view, "draw", G_CALLBACK(OnViewDraw), view);
  g_signal_connect(w.window, "enter-notify-event", G_CALLBACK(OnEnter), view);
  g_signal_connect(w.window, "leave-notify-event", G_CALLBACK(OnLeave), view);
  if (w.wayland) {
    gtk_widget_add_events(w.window, GDK_POINTER_MOTION_MASK);
    g_signal_connect(w.window, "motion-notify-event", G_CALLBACK(OnMotion), view);
  }
  g_signal_connect_data(w.window, "event", G_CALLBACK(OnWindowEvent), new ClickFilter{view},
                        DeleteClickFilter, GConnectFlags{});
  if (w.closeButton != nullptr) {
    g_signal_connect(w.closeButton, "clicked", G_CALLBACK(OnCloseClicked), view);
  }
}

GtkTrayPanel::~GtkTrayPanel() {
  GtkThread::Get().invoke([this] {
    gtk_widget_destroy(mWidgets->window);
    mView.reset();
  });
}

void GtkTrayPanel::setActions(std::function<void()> closeWindow, std::function<void()> clicked) {
  GtkThread::Get().invoke([&] {
    mView->setActions(TrayNotificationView::Actions{std::move(closeWindow), std::move(clicked)});
  });
}

void GtkTrayPanel::show(Content const& content) {
  GtkThread::Get().invoke([&] { showOnGtkThread(content); });
}

void GtkTrayPanel::showOnGtkThread(Content const& content) {
  Widgets& w = *mWidgets;
  SetIcon(w.icon, w.iconFrame, content.icon);

  if (w.title != nullptr) {
    if (content.title) {
      gtk_label_set_text(GTK_LABEL(w.title), content.title->c_str());
    }
    gtk_widget_set_visible(w.title, content.title.has_value());
  }

  // The message field keeps its top edge and width and grows downwards with its text.
  double messageHeight = w.messageFrame.height;
  if (w.message != nullptr) {
    std::string const text = content.message.value_or("");
    gtk_label_set_text(GTK_LABEL(w.message), text.c_str());
    PangoLayout* layout = gtk_widget_create_pango_layout(w.message, text.c_str());
    pango_layout_set_width(layout, static_cast<int>(w.messageFrame.width) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    int textWidth = 0;
    int textHeight = 0;
    pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
    g_object_unref(layout);
    messageHeight = textHeight + (w.title != nullptr ? kTitleExtraHeight : 0.0);
    gtk_widget_set_size_request(w.message, static_cast<int>(w.messageFrame.width),
                                static_cast<int>(messageHeight));
  }

  GdkDisplay* display = gtk_widget_get_display(w.window);
  GdkMonitor* monitor = PanelMonitor(display);
  double const height = std::ceil(mGeometry.panelHeight(messageHeight));
  PanelRect const frame =
      mGeometry.panelFrame(WorkArea(monitor), TrayPanelGeometry::kPanelWidth, height);
  {
    MutexLock lock(mFrameMutex);
    mFrame = frame;
  }
  if (w.wayland) {
    // A Wayland client learns nothing of the pointer's position outside its own surfaces: the
    // flag follows the surface's pointer events alone, and a surface mapped anew has seen none.
    if (!gtk_widget_get_visible(w.window)) {
      mView->setMouseOverView(false);
    }
  } else {
    mView->setMouseOverView(PointerInside(display, frame));
  }

  int const width = static_cast<int>(frame.width);
  int const h = static_cast<int>(frame.height);
  gtk_widget_set_size_request(w.view, width, h);
  SetPanelFrameSize(w.frame, width, h);
  gtk_window_resize(GTK_WINDOW(w.window), width, h);
  if (w.layerShell) {
    gtk_layer_set_monitor(GTK_WINDOW(w.window), monitor);
  } else {
    gtk_window_move(GTK_WINDOW(w.window), static_cast<int>(frame.x), static_cast<int>(frame.y));
  }
  gtk_widget_show(w.window);
  gtk_widget_queue_draw(w.window);
  gdk_display_sync(display);
  mVisible.store(true);
}

bool GtkTrayPanel::mouseOverView() const {
  return mView->mouseOverView();
}

void GtkTrayPanel::orderOut() {
  GtkThread::Get().invoke([this] {
    gtk_widget_hide(mWidgets->window);
    gdk_display_flush(gtk_widget_get_display(mWidgets->window));
    mVisible.store(false);
  });
}

bool GtkTrayPanel::titleFieldVisible() const {
  bool visible = false;
  GtkThread::Get().invoke(
      [&] { visible = mWidgets->title != nullptr && gtk_widget_get_visible(mWidgets->title); });
  return visible;
}

bool GtkTrayPanel::closeButtonMapped() const {
  bool mapped = false;
  GtkThread::Get().invoke([&] {
    mapped = mWidgets->closeButton != nullptr && gtk_widget_get_mapped(mWidgets->closeButton);
  });
  return mapped;
}

bool GtkTrayPanel::closeButtonHovered() const {
  bool hovered = false;
  GtkThread::Get().invoke([&] {
    hovered = mWidgets->closeButton != nullptr &&
              (gtk_widget_get_state_flags(mWidgets->closeButton) & GTK_STATE_FLAG_PRELIGHT) != 0;
  });
  return hovered;
}

bool GtkTrayPanel::onLayerShell() const {
  return mWidgets->layerShell;
}

bool GtkTrayPanel::isVisible() const {
  return mVisible.load();
}

PanelRect GtkTrayPanel::frame() const {
  MutexLock lock(mFrameMutex);
  return mFrame;
}

}  // namespace ondrel::internal
