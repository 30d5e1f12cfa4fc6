// Regular expressions through Boost.Regex in its default Perl syntax.
//
// Boost reports a pattern that does not compile, and a search that runs past its complexity or
// memory limits, by throwing; both are turned into the operations' plain failure results here.
// Boost's limits hold per search, and a replacement searches once per match: a text with many
// matches that each cost nearly the limit would keep the caller for minutes. A replacement
// therefore has a time budget for the whole call, checked after each match.
#include <boost/regex.hpp>

#include <chrono>
#include <exception>
#include <iterator>

#include "utils/StringUtils.h"

namespace {

boost::regex Compile(const std::string& pattern, bool caseSensitive) {
  boost::regex::flag_type flags = boost::regex::perl;
  if (!caseSensitive) {
    flags |= boost::regex::icase;
  }
  return boost::regex(pattern, flags);
}

}  // namespace

bool StringUtils::MatchRegularExpression(const std::string& text, const std::string& pattern,
                                         bool caseSensitive) {
  try {
    boost::regex expression = Compile(pattern, caseSensitive);
    return boost::regex_search(text, expression, boost::match_default);
  } catch (const std::exception&) {
    return false;
  }
}

std::string StringUtils::ReplaceRegularExpression(const std::string& text,
                                                  const std::string& pattern,
                                                  const std::string& replacement,
                                                  bool caseSensitive) {
  try {
    boost::regex expression = Compile(pattern, caseSensitive);
    // A second, and a microsecond for each byte of text: far more than any reasonable
    // replacement needs, far less than a pathological one takes.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1) +
                          std::chrono::microseconds(text.size());
    std::string out;
    auto copied = text.begin();
    for (boost::sregex_iterator match(text.begin(), text.end(), expression, boost::match_default),
         end;
         match != end; ++match) {
      out.append(match->prefix().first, match->prefix().second);
      match->format(std::back_inserter(out), replacement, boost::format_default, expression);
      copied = (*match)[0].second;
      if (std::chrono::steady_clock::now() > deadline)
        return std::string();
    }
    out.append(copied, text.end());
    return out;
  } catch (const std::exception&) {
    return std::string();
  }
}
