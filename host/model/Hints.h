// Hints — a DesktopNotification's hints as D-Bus values and back: what the container puts into
// the desktop service's Notify, and what the session service's Notify options carry.
//
// A hint of a type other than b y i d s stays the value the bus delivered, end to end (a
// reference, no copy and no text), and hints from outside are bounded before anything else is
// done with them (Check). Stateless; any thread.
#pragma once

#include <glib.h>

#include <cstddef>
#include <string>

#include "host/model/DesktopNotification.h"
#include "host/model/Result.h"

namespace ondrel::host {

class Hints {
 public:
  // The bounds of one request's hints: their serialized size, and the number of values in the
  // hints' values together (a value counts one, and so does every value inside a container it
  // is: "as" of 3 texts counts 4; an array of fixed-size basic values, such as an image's
  // bytes "ay", counts one however long).
  static constexpr std::size_t kMaxBytes = 512 * 1024;
  static constexpr std::size_t kMaxValues = 4096;

  // Whether the hints `hints` (an a{sv}) keep within the bounds; a failure says which they
  // exceed. Costs at most kMaxValues steps, however large the hints.
  static Result Check(GVariant* hints);
  // A hint's value as a D-Bus value, a reference the caller releases; null for serialized text
  // that does not parse.
  static GVariant* ToVariant(DesktopNotification::Hint const& hint);
  // A D-Bus value as a hint (the inverse of ToVariant): b y i d s as such, any other type as
  // the value itself (the hint holds a reference of its own).
  static DesktopNotification::Hint FromVariant(std::string const& name, GVariant* value);
};

}  // namespace ondrel::host
