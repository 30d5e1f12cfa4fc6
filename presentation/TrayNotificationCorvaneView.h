// TrayNotificationCorvaneView — the two-tone panel view: a 25-pixel band across the top (white
// 0.1 at alpha 0.4) over the dark body (white 0.1 at alpha 0.8), square corners, no outline. It
// ignores the pointer: its flag stays clear, so its panel closes on its timer even under the
// pointer, and its close button is always visible.
//
// Threads: as TrayNotificationView.
#pragma once

#include "presentation/TrayNotificationView.h"

namespace ondrel::internal {

class TrayNotificationCorvaneView : public TrayNotificationView {
 public:
  static constexpr double kBandHeight = 25.0;
  static constexpr double kBandAlpha = 0.4;

  TrayNotificationCorvaneView(GtkWidget* view, GtkWidget* closeButton);

  void setMouseOverView(bool) override {}
  void mouseEntered() override {}
  void mouseExited() override {}
  void drawRect(cairo_t* cr, PanelRect const& dirty, double width, double height) const override;
};

}  // namespace ondrel::internal
