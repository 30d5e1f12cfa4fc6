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
