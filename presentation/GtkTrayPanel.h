// GtkTrayPanel — the notification panel on GTK 3: a GtkBuilder view style loaded from
// "<resourceDir>/<style>.ui" into an undecorated, non-activating, keep-above notification window
// with an RGBA visual when the screen has one.
//
// The style file provides a GtkFixed "notificationView" (300 x 65; its widget name picks the
// view class, see TrayNotificationView::create) holding "iconView" (GtkImage), "textTitle"
// (GtkLabel, optional), "textMessage" (GtkLabel) and "closeButton" (GtkButton). Their positions
// and size requests in the file are the frames from which TrayPanelGeometry takes the spacings.
// Showing puts the title in "textTitle" (hidden for a null title), lets "textMessage" grow
// downwards with its text wrapped at the field's width (plus 12 pixels with a title field),
// picks the icon's representation closest to the icon view's size, sizes the window by the
// geometry's formula and places it 10 pixels from the right and top edges of the primary
// monitor's work area. The window is exactly that frame, 300 pixels wide whatever the text:
// a subview whose content asks for more is held to its own frame, and anything reaching past
// the panel's edges is cut off.
//
// On X11 the window is moved to its frame, and showing sets the view's pointer flag from the
// pointer's position. On Wayland no client may place a window or learn where the pointer is:
//   - with the layer shell (gtk-layer-shell; wlroots compositors, KDE's, ...) the panel is an
//     overlay-layer surface on the primary (else the first) monitor, anchored to its top right
//     corner with 10-pixel margins and never taking the keyboard; the compositor keeps it clear
//     of panels' exclusive zones, which the reported frame does not know of;
//   - without it (GNOME's, weston) it is a plain window that the compositor places where it
//     likes; the reported frame is where the panel was meant to go;
//   - either way the pointer flag follows the window's own pointer events (enter, leave, and
//     motion, since GDK loses the enter of a surface mapped again under a pointer that has not
//     left it), and is clear when the panel is mapped anew until the compositor reports the
//     pointer over it: a panel that appears under a resting pointer counts it only once it moves.
//
// Ownership: owns its window and view; the destructor destroys them on the GTK thread.
// Threads: as TrayPanel. load() may be called from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "presentation/TrayNotificationView.h"
#include "presentation/TrayPanel.h"
#include "utils/Mutex.h"
#include "utils/ThreadAnnotations.h"

namespace ondrel::internal {

class GtkTrayPanel final : public TrayPanel {
 public:
  // Null when GTK is not available, the style name is not a plain name, or the file is missing,
  // unreadable or lacks a GtkFixed "notificationView".
  static std::unique_ptr<GtkTrayPanel> load(std::string const& resourceDir,
                                            std::string const& style);

  // `resourceDir` has a file for `style` (a plain name: letters, digits, "_" and "-").
  static bool hasStyle(std::string const& resourceDir, std::string const& style);

  ~GtkTrayPanel() override;
  GtkTrayPanel(GtkTrayPanel const&) = delete;
  GtkTrayPanel& operator=(GtkTrayPanel const&) = delete;

  void setActions(std::function<void()> closeWindow, std::function<void()> clicked) override;
  void show(Content const& content) override;
  bool mouseOverView() const override;
  void orderOut() override;
  bool isVisible() const override;
  PanelRect frame() const override;

  TrayPanelGeometry const& geometry() const { return mGeometry; }
  // The panel is a layer-shell surface (a Wayland compositor with the layer shell).
  bool onLayerShell() const;
  // The style has a title field and it is shown.
  bool titleFieldVisible() const;
  // The style has a close button and it is on the screen, where it takes clicks.
  bool closeButtonMapped() const;
  // The close button has seen the pointer come over it: a click there now presses it.
  bool closeButtonHovered() const;
  // The view (GTK thread only, apart from its mouseOverView()).
  TrayNotificationView* view() const { return mView.get(); }

  struct Widgets;

 private:
  GtkTrayPanel(std::unique_ptr<Widgets> widgets, TrayPanelGeometry geometry);
  void showOnGtkThread(Content const& content);

  std::unique_ptr<Widgets> mWidgets;
  TrayPanelGeometry mGeometry;
  std::unique_ptr<TrayNotificationView> mView;
  mutable Mutex mFrameMutex;
  PanelRect mFrame GUARDED_BY(mFrameMutex);
  std::atomic<bool> mVisible{false};
};

}  // namespace ondrel::internal
