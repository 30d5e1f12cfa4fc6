/*
 * Turns locale variables into an ordered list of folder names without duplicates.
 * FromEnvironment() picks and splits the source list, and AddForms() appends each entry's forms
 * that PlainName() accepts, so the order of calls is the order of preference.
 */
#include "host/model/Languages.h"

namespace ondrel::host {

bool Languages::PlainName(std::string const& name, bool allowAt) {
  // With no slash in the accepted set and no leading dot, names such as ".." or "a/b" are refused.
  if (name.empty() || name.size() > 128 || name[0] == '.')
    return false;
  for (unsigned char c : name) {
    bool const ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.' || (allowAt && c == '@');
    if (!ok)
      return false;
  }
  return true;
}

namespace {

void AddForms(std::string entry, std::vector<std::string>& out) {
  std::string modifier;
  // The modifier comes off before the codeset, or cutting at the dot would lose it:
  // "fr_FR.UTF-8@euro" gives "@euro" and "fr_FR", then fr_FR@euro, fr@euro, fr_FR, fr.
  if (auto at = entry.find('@'); at != std::string::npos) {
    modifier = entry.substr(at);
    entry.resize(at);
  }
  if (auto dot = entry.find('.'); dot != std::string::npos)
    entry.resize(dot);
  std::string const language = entry.substr(0, entry.find('_'));
  std::vector<std::string> forms;
  if (!modifier.empty()) {
    forms.push_back(entry + modifier);
    forms.push_back(language + modifier);
  }
  forms.push_back(entry);
  forms.push_back(language);
  for (auto& form : forms) {
    if (!Languages::PlainName(form, true))
      continue;
    // An entry without a country, such as "de", yields the same form twice; the second is dropped
    // here.
    bool seen = false;
    for (auto const& existing : out)
      seen = seen || existing == form;
    if (!seen)
      out.push_back(form);
  }
}

}  // namespace

std::vector<std::string> Languages::FromEnvironment(char const* (*lookup)(char const*)) {
  auto get = [lookup](char const* name) {
    char const* value = lookup(name);
    return value == nullptr ? std::string() : std::string(value);
  };
  std::string locale = get("LC_ALL");
  if (locale.empty())
    locale = get("LC_MESSAGES");
  if (locale.empty())
    locale = get("LANG");
  // Cutting the codeset makes "C.UTF-8" count as C, so LANGUAGE is ignored and only "en" results.
  std::string const base = locale.substr(0, locale.find_first_of(".@"));
  bool const plain = locale.empty() || base == "C" || base == "POSIX";
  std::vector<std::string> out;
  std::string list = plain ? std::string() : get("LANGUAGE");
  if (list.empty() && !plain)
    list = locale;
  size_t start = 0;
  while (start <= list.size() && !list.empty()) {
    size_t const colon = list.find(':', start);
    std::string entry = list.substr(start, colon == std::string::npos ? colon : colon - start);
    // Empty entries, as in "de::fr" or after a trailing colon, are skipped.
    if (!entry.empty())
      AddForms(entry, out);
    if (colon == std::string::npos)
      break;
    start = colon + 1;
  }
  // If the list already named "en", it keeps its earlier place.
  AddForms("en", out);
  return out;
}

}  // namespace ondrel::host
