#include "presentation/TrayNotificationCorvaneView20.h"

#include <cairo.h>

namespace ondrel::internal {

void TrayNotificationCorvaneView20::drawRect(cairo_t* cr, PanelRect const& dirty, double width,
                                             double height) const {
  cairo_save(cr);
  clearRect(cr, dirty);
  roundedPath(cr, width, height, 2 * kCornerRadius);
  cairo_set_source_rgba(cr, kBackgroundWhite, kBackgroundWhite, kBackgroundWhite, kBackgroundAlpha);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace ondrel::internal
