#include "presentation/TrayPanelGeometry.h"

#include <algorithm>

namespace ondrel::internal {

TrayPanelGeometry::TrayPanelGeometry(bool hasTitleField, PanelRect icon, PanelRect title,
                                     PanelRect message)
    : mHasTitle(hasTitleField), mIcon(icon), mTitle(title), mMessage(message) {
  // With y downwards, "title.y - (message.y + message.height)" measured upwards becomes the
  // message's top minus the title's bottom, and the icon's top edge gives the edge spacing.
  mMessageSpacing = mHasTitle ? mMessage.y - (mTitle.y + mTitle.height) : mMessage.y - mIcon.y;
  mEdgeSpacing = mIcon.y;
}

double TrayPanelGeometry::panelHeight(double messageHeight) const {
  if (mHasTitle) {
    return mTitle.height + messageHeight + mMessageSpacing + 2 * mEdgeSpacing;
  }
  return 2 * mMessageSpacing + std::max(mIcon.height, messageHeight) + 2 * mEdgeSpacing;
}

PanelRect TrayPanelGeometry::panelFrame(PanelRect const& workArea, double width,
                                        double height) const {
  return PanelRect{workArea.x + workArea.width - width - kScreenMargin, workArea.y + kScreenMargin,
                   width, height};
}

}  // namespace ondrel::internal
