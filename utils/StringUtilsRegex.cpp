// Regular expressions through Boost.Regex in its default Perl syntax.
//
// Boost reports a pattern that does not compile, and a search that runs past its complexity or
// memory limits, by throwing; both are turned into the operations' plain failure results here.
#include <boost/regex.hpp>

#include <exception>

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
    return boost::regex_replace(text, expression, replacement,
                                boost::match_default | boost::format_default);
  } catch (const std::exception&) {
    return std::string();
  }
}
