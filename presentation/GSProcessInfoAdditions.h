// GSProcessInfoAdditions — the platform facts the presentation layer decides by: the processor
// architecture and the platform version, and the comparison every version test uses.
//
// On this system the platform version is a setting: the environment variable
// ONDREL_SYSTEM_VERSION ("major.minor.maintenance"); unset or empty, the platform reports
// "10.8.0" (the desktop has a notification service on its session bus, which is what 10.8 and
// later stand for). Set it to "10.7.0" (or "10.6.0", "10.5.0") for the older roads. The variable
// is read on every call, so a change takes effect at the next version test.
//
// Stateless; every operation may be called from any thread (as long as nobody changes the
// environment at the same time).
#pragma once

#include <string>

class GSProcessInfoAdditions {
 public:
  GSProcessInfoAdditions() = delete;

  // The machine name that uname reports ("x86_64", "aarch64", ...), or "Unknown" when it
  // reports none.
  static std::string cpuType();

  // The platform version as "major.minor.maintenance", each a decimal number. Components are
  // read from ONDREL_SYSTEM_VERSION by their leading digits; a missing or digit-less component
  // counts as 0, one beyond the range of int as the largest int.
  static std::string systemVersion();

  // Compares `version` with the platform's version component by component, numerically, for as
  // many components as `version` has: -1 when the platform is older than `version`, 1 when it
  // is newer, 0 when they are equal that far ("10.8" equals 10.8.0 and 10.8.5 alike).
  static int compareWithSystemVersion(std::string const& version);
};
