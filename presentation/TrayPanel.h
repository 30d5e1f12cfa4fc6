// TrayPanel — the controller's notification panel: one view style loaded into a borderless,
// non-activating, keep-above window at the top right of the work area.
//
// The real one is GtkTrayPanel; tests of the controller's decisions put a recording fake in its
// place. The actions given to setActions() are how the panel's view reaches the controller: the
// close button calls `closeWindow`, a click on the view calls `clicked`.
//
// Threads: every member may be called from any thread (the real panel hands its work to the GTK
// thread and waits). Actions run on the GTK thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "presentation/TrayPanelGeometry.h"

namespace ondrel::internal {

class TrayPanel {
 public:
  struct Content {
    std::optional<std::string> title;    // null hides the title field
    std::optional<std::string> message;  // null shows no text
    std::string icon;                    // icon-theme name or absolute path; empty: the app's
  };

  virtual ~TrayPanel() = default;

  virtual void setActions(std::function<void()> closeWindow, std::function<void()> clicked) = 0;
  // Fills in the content, sizes and places the panel, sets the view's pointer flag from where
  // the pointer is now, and shows it; returns once it is shown.
  virtual void show(Content const& content) = 0;
  // The view's pointer flag.
  virtual bool mouseOverView() const = 0;
  // Hides the panel (ordering it out); harmless when it is not shown.
  virtual void orderOut() = 0;
  virtual bool isVisible() const = 0;
  // The frame the panel was last shown with (screen coordinates, y downwards).
  virtual PanelRect frame() const = 0;
};

}  // namespace ondrel::internal
