// DesktopRequirement — what a desktop test does when a piece of the desktop it needs (an X
// display, a notification daemon) is not there.
//
// On a machine without one the test is skipped, with the missing piece and the way to provide
// it as the reason, so that a plain `ctest` passes there. Inside scripts/with-desktop.sh
// (ONDREL_INSIDE_DESKTOP=1), which provides an X display, a session bus and a notification
// daemon, a missing piece is a failure instead: the test command never skips a desktop test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace ondrel::testing {

// True inside scripts/with-desktop.sh.
inline bool InsideTestDesktop() {
  char const* inside = std::getenv("ONDREL_INSIDE_DESKTOP");
  return inside != nullptr && std::strcmp(inside, "1") == 0;
}

// True when DISPLAY names an X display (whether it can be opened is GTK's to say).
inline bool DisplayNamed() {
  char const* display = std::getenv("DISPLAY");
  return display != nullptr && display[0] != '\0';
}

}  // namespace ondrel::testing

// From a test body or SetUp: when `available` is false, skips the test ("needs WHAT: run under
// scripts/with-desktop.sh") or, inside the test desktop, fails it ("WHAT is missing inside the
// test desktop"). WHAT names the piece with its article: "an X display".
#define ONDREL_REQUIRE_DESKTOP(available, what)                                    \
  do {                                                                             \
    if (!(available)) {                                                            \
      if (::ondrel::testing::InsideTestDesktop()) {                                \
        FAIL() << (what) << " is missing inside the test desktop";                 \
      }                                                                            \
      GTEST_SKIP() << "needs " << (what) << ": run under scripts/with-desktop.sh"; \
    }                                                                              \
  } while (false)
