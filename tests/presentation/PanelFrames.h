// Comparing and printing panel frames in the desktop tests.
#pragma once

#include <string>

#include "presentation/TrayPanelGeometry.h"

namespace ondrel::testing {

inline bool SameFrame(internal::PanelRect const& a, internal::PanelRect const& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// "x,y widthxheight" in whole pixels.
inline std::string Describe(internal::PanelRect const& r) {
  return std::to_string(static_cast<int>(r.x)) + "," + std::to_string(static_cast<int>(r.y)) + " " +
         std::to_string(static_cast<int>(r.width)) + "x" +
         std::to_string(static_cast<int>(r.height));
}

}  // namespace ondrel::testing
