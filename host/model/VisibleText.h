// VisibleText — outside text as the host hands it on to be read: to a document it writes (the
// XML peers' texts, host/xml), and to the desktop (every string of a notification, on both
// roads: the command line before it calls the session service, and the container before it
// calls the desktop's service). Always valid UTF-8, so GLib never sees a string it refuses, and
// never a control that acts: invalid UTF-8 and the noncharacters U+FFFE/U+FFFF become U+FFFD;
// control characters other than tab, line feed and carriage return become their visible
// pictures (U+2400 + code, DEL U+2421), C1 controls U+FFFD; a NUL counts as invalid (U+FFFD).
// Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

namespace ondrel::host {

class VisibleText {
 public:
  static std::string Of(std::string_view text);
};

}  // namespace ondrel::host
