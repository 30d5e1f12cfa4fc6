// Version components are parsed by hand: only leading decimal digits count, saturating at
// INT_MAX, so no setting or argument can overflow or fail the parse.
#include "presentation/GSProcessInfoAdditions.h"

#include <sys/utsname.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace {

constexpr char kDefaultSystemVersion[] = "10.8.0";

// Text that starts with anything but a digit, and empty text, gives 0: "8b2" is 8, "-3" is 0.
int leadingNumber(std::string const& text) {
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      break;
    }
    value = value * 10 + (c - '0');
    // Checked after each digit, so value never passes INT_MAX * 10 + 9 and the long long cannot
    // overflow, however many digits follow.
    if (value > INT_MAX) {
      return INT_MAX;
    }
  }
  return static_cast<int>(value);
}

// Keeps empty pieces, so positions hold: "10..8" gives "10", "" and "8", and empty text gives one
// empty piece.
std::vector<std::string> splitAtDots(std::string const& text) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true) {
    auto const dot = text.find('.', start);
    // At the last piece dot is npos; the count is then still past the end, and substr stops at the
    // end of the text.
    parts.push_back(text.substr(start, dot - start));
    if (dot == std::string::npos) {
      return parts;
    }
    start = dot + 1;
  }
}

}  // namespace

std::string GSProcessInfoAdditions::cpuType() {
  struct utsname names {};
  if (uname(&names) != 0 || names.machine[0] == '\0') {
    return "Unknown";
  }
  return names.machine;
}

std::string GSProcessInfoAdditions::systemVersion() {
  char const* setting = std::getenv("ONDREL_SYSTEM_VERSION");
  std::string const text =
      (setting != nullptr && setting[0] != '\0') ? setting : kDefaultSystemVersion;
  std::vector<std::string> const parts = splitAtDots(text);
  std::string version;
  // Always three components: "10.8" becomes "10.8.0", and a fourth is dropped.
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      version += '.';
    }
    version += std::to_string(i < parts.size() ? leadingNumber(parts[i]) : 0);
  }
  return version;
}

// The first differing component decides: on 10.8.0, "10.10" gives -1 because 10 > 8 as numbers.
int GSProcessInfoAdditions::compareWithSystemVersion(std::string const& version) {
  std::vector<std::string> const platform = splitAtDots(systemVersion());
  std::vector<std::string> const given = splitAtDots(version);
  for (std::size_t i = 0; i < given.size(); ++i) {
    int const wanted = leadingNumber(given[i]);
    int const actual = i < platform.size() ? leadingNumber(platform[i]) : 0;
    if (wanted > actual) {
      return -1;
    }
    if (wanted < actual) {
      return 1;
    }
  }
  return 0;
}
