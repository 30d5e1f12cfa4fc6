// TrayNotificationView — the content view of the notification panel: a dark, translucent,
// rounded background (white 0.1 at alpha 0.8, corner radius 5, inset 1 pixel), a white outline
// (alpha 0.8) while the pointer is over it, and a close button (alpha 0.8) that shows only while
// the pointer is over it. TrayNotificationCorvaneView and TrayNotificationCorvaneView20 derive
// from it; a view style picks the class by the widget name of its "notificationView".
//
// The view wraps the style's GtkFixed (not owned: it belongs to the panel window) and its close
// button. Pointer tracking arrives from the panel window: mouseEntered()/mouseExited() for the
// whole view, mouseUp() for a click on it, onCloseButton() for the close button. What a click or
// the close button does is the window controller's: the actions given to setActions().
//
// Threads: mouseOverView() may be read from any thread; everything else runs on the GTK thread.
// drawRect() only draws on the cairo context it is given, so it may run anywhere on an offscreen
// surface.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "presentation/TrayPanelGeometry.h"

typedef struct _cairo cairo_t;
typedef struct _GtkWidget GtkWidget;

namespace ondrel::internal {

class TrayNotificationView {
 public:
  struct Actions {
    std::function<void()> closeWindow;  // the controller's closeWindow:
    std::function<void()> clicked;      // the controller's click report
  };

  static constexpr double kCloseButtonAlpha = 0.8;

  // The view class a style names: "TrayNotificationCorvaneView", "TrayNotificationCorvaneView20",
  // anything else a TrayNotificationView. `view` and `closeButton` may be null (no widgets, e.g.
  // for drawing offscreen).
  static std::unique_ptr<TrayNotificationView> create(std::string const& className, GtkWidget* view,
                                                      GtkWidget* closeButton);

  TrayNotificationView(GtkWidget* view, GtkWidget* closeButton);
  virtual ~TrayNotificationView() = default;
  TrayNotificationView(TrayNotificationView const&) = delete;
  TrayNotificationView& operator=(TrayNotificationView const&) = delete;

  void setActions(Actions actions) { mActions = std::move(actions); }

  bool mouseOverView() const { return mMouseOverView.load(); }
  // Stores the flag, redraws, and shows the close button exactly while it is set.
  virtual void setMouseOverView(bool over);
  virtual void mouseEntered();
  virtual void mouseExited();
  // Clears the flag (no redraw yet), closes the panel at once, redraws on the next turn.
  void onCloseButton();
  void mouseUp();

  // Draws the view, `width` x `height`, for the dirty rectangle `dirty` (view coordinates, y
  // downwards). Subviews are drawn by GTK afterwards.
  virtual void drawRect(cairo_t* cr, PanelRect const& dirty, double width, double height) const;

 protected:
  static constexpr double kBackgroundWhite = 0.1;
  static constexpr double kBackgroundAlpha = 0.8;
  static constexpr double kOutlineAlpha = 0.8;
  static constexpr double kLineWidth = 2.0;
  static constexpr double kCornerRadius = 5.0;

  // Clips to `dirty` and clears it to transparent.
  static void clearRect(cairo_t* cr, PanelRect const& dirty);
  // The rounded background path around the view inset by 1 pixel.
  static void roundedPath(cairo_t* cr, double width, double height, double radius);
  void setCloseButtonVisible(bool visible);

  GtkWidget* mView;
  GtkWidget* mCloseButton;
  std::atomic<bool> mMouseOverView{false};
  Actions mActions;
};

}  // namespace ondrel::internal
