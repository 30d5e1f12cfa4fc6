// TrayPanelGeometry — the panel's spacing, height and position, computed from the frames that a
// view style gives its subviews.
//
// Frames here are in window coordinates with y growing downwards (GTK's); a subview the style lacks
// is an empty frame. The two spacings are:
//   messageSpacing — with a title field, the gap from the title's bottom to the message's top;
//                    without one, from the icon's top to the message's top;
//   edgeSpacing    — the icon's distance from the view's top.
// The panel is H = title + message + messageSpacing + 2 * edgeSpacing high with a title field,
// and H = 2 * messageSpacing + max(icon, message) + 2 * edgeSpacing without one. It sits 10
// pixels from the right and top edges of the work area.
//
// Plain value type; no thread restrictions.
#pragma once

namespace ondrel::internal {

struct PanelRect {
  double x = 0, y = 0, width = 0, height = 0;
};

class TrayPanelGeometry {
 public:
  static constexpr double kPanelWidth = 300.0;
  static constexpr double kPanelHeight = 65.0;
  static constexpr double kScreenMargin = 10.0;

  TrayPanelGeometry(bool hasTitleField, PanelRect icon, PanelRect title, PanelRect message);

  bool hasTitleField() const { return mHasTitle; }
  double messageSpacing() const { return mMessageSpacing; }
  double edgeSpacing() const { return mEdgeSpacing; }

  // The panel's height for a message field `messageHeight` high.
  double panelHeight(double messageHeight) const;
  // The panel's frame for that height inside `workArea` (top right, 10 pixels in).
  PanelRect panelFrame(PanelRect const& workArea, double width, double height) const;

 private:
  bool mHasTitle;
  PanelRect mIcon, mTitle, mMessage;
  double mMessageSpacing = 0;
  double mEdgeSpacing = 0;
};

}  // namespace ondrel::internal
