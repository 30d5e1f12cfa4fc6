// TrayNotificationCorvaneView20 — the panel view with the dark rounded background of
// TrayNotificationView at a corner radius of 10 and no outline; pointer tracking and the close
// button behave as in TrayNotificationView.
//
// Threads: as TrayNotificationView.
#pragma once

#include "presentation/TrayNotificationView.h"

namespace ondrel::internal {

class TrayNotificationCorvaneView20 : public TrayNotificationView {
 public:
  using TrayNotificationView::TrayNotificationView;

  void drawRect(cairo_t* cr, PanelRect const& dirty, double width, double height) const override;
};

}  // namespace ondrel::internal
