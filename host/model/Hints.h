// Hints — a DesktopNotification's hints as D-Bus values and back: what the container puts into
// the desktop service's Notify, and what the session service's Notify options carry. Stateless;
// any thread.
#pragma once

#include <glib.h>

#include <string>

#include "host/model/DesktopNotification.h"

namespace ondrel::host {

class Hints {
 public:
  // A hint's value as a D-Bus value, a reference the caller releases; null for serialized text
  // that does not parse.
  static GVariant* ToVariant(DesktopNotification::Hint const& hint);
  // A D-Bus value as a hint (the inverse of ToVariant): b y i d s as such, any other type as
  // its GVariant text.
  static DesktopNotification::Hint FromVariant(std::string const& name, GVariant* value);
};

}  // namespace ondrel::host
