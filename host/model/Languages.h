// Languages — the language folders a localization tries, chosen as gettext chooses them from the
// environment names alone, so that no locale has to be generated: LANGUAGE (a colon-separated
// list) when the locale from LC_ALL, LC_MESSAGES or LANG (the first one set) is set and is not C
// or POSIX, else that locale; each entry also tries its shorter forms (fr_FR@euro, fr@euro,
// fr_FR, fr); English comes last. The command line sends its own list to the session service,
// whose localization peer tries it for that request. Stateless; any thread.
#pragma once

#include <string>
#include <vector>

namespace ondrel::host {

class Languages {
 public:
  // The language folders to try, in order, for the given environment lookup (getenv-like).
  static std::vector<std::string> FromEnvironment(char const* (*lookup)(char const*));

  // A file or folder name of letters, digits, _ - . (and @ with allowAt), not starting with a
  // dot, at most 128 bytes.
  [[nodiscard]] static bool PlainName(std::string const& name, bool allowAt);
};

}  // namespace ondrel::host
