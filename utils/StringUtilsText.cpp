// Search and replace, trimming, case mapping, splitting, joining and quoting.
//
// Every operation builds its result in one pass over the input, so large texts with many
// matches or delimiters stay linear.
#include <string_view>

#include "utils/StringUtils.h"

void StringUtils::Replace(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) {
    return;
  }
  std::string::size_type found = text.find(from);
  if (found == std::string::npos) {
    return;
  }
  // Searching the original text after each match is the same as searching the edited text
  // after the inserted part: the rest of the edited text is the rest of the original.
  std::string result;
  result.reserve(to.size() > from.size() ? text.size() + (to.size() - from.size()) * 4
                                         : text.size());
  std::string::size_type start = 0;
  while (found != std::string::npos) {
    result.append(text, start, found - start);
    result.append(to);
    start = found + from.size();
    found = text.find(from, start);
  }
  result.append(text, start, std::string::npos);
  text.swap(result);
}

std::string StringUtils::StringFindAndReplace(const std::string& text, const std::string& from,
                                              const std::string& to) {
  return StringFindAndReplace<char>(text, from, to);
}

std::string StringUtils::Trim(const std::string& text, const std::string& characters) {
  if (characters.empty()) {
    return text;
  }
  std::string::size_type first = text.find_first_not_of(characters);
  if (first == std::string::npos) {
    return std::string();
  }
  std::string::size_type last = text.find_last_not_of(characters);
  return text.substr(first, last - first + 1);
}

std::string StringUtils::ToLower(const std::string& text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

std::string StringUtils::ToUpper(const std::string& text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

int StringUtils::SplitStrings(std::vector<std::string>& parts, const std::string& text,
                              const std::string& delimiter) {
  parts.clear();
  if (text.empty()) {
    return 0;
  }
  if (delimiter.empty()) {
    parts.push_back(text);
    return 1;
  }
  std::string::size_type start = 0;
  for (std::string::size_type found = text.find(delimiter); found != std::string::npos;
       found = text.find(delimiter, start)) {
    parts.emplace_back(text, start, found - start);
    start = found + delimiter.size();
  }
  parts.emplace_back(text, start, std::string::npos);
  return static_cast<int>(parts.size());
}

int StringUtils::SplitStrings(std::vector<std::string>& parts, const std::string& text,
                              const std::vector<std::string>& delimiters) {
  // The last element is always a suffix of `text` (from `tail`) or a prefix of such a suffix,
  // so each delimiter's first occurrence in it is the delimiter's next occurrence in `text` at
  // or after `tail`. Remembering those positions, and storing an element only once it can no
  // longer change, keeps the split linear in the text per delimiter.
  const std::string source(text);  // `text` may be an element of `parts`
  const std::size_t before = parts.size();
  const std::string_view all(source);
  std::vector<std::string_view::size_type> next(delimiters.size(), 0);
  std::vector<bool> searched(delimiters.size(), false);
  std::string_view::size_type tail = 0;
  std::string_view last = all;
  bool appended = true;
  while (appended) {
    appended = false;
    for (std::size_t i = 0; i < delimiters.size(); ++i) {
      const std::string& delimiter = delimiters[i];
      if (delimiter.empty()) {
        continue;
      }
      if (!searched[i] || (next[i] != std::string_view::npos && next[i] < tail)) {
        next[i] = all.find(delimiter, tail);
        searched[i] = true;
      }
      if (next[i] == std::string_view::npos) {
        continue;
      }
      const std::string_view::size_type after = next[i] + delimiter.size();
      last = all.substr(tail, next[i] - tail);
      if (after < all.size()) {
        parts.emplace_back(last);
        tail = after;
        last = all.substr(after);
        appended = true;
        break;
      }
    }
  }
  parts.emplace_back(last);
  return static_cast<int>(parts.size() - before);
}

std::string StringUtils::CombineStrings(const std::vector<std::string>& parts,
                                        const std::string& separator) {
  std::string result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0)
      result += separator;
    result += parts[i];
  }
  return result;
}

std::string& StringUtils::AppendQuotedString(std::string& list, const std::string& value) {
  if (!list.empty()) {
    list += ',';
  }
  list += '\'';
  for (char c : value) {
    if (c == '\'')
      list += '\'';
    list += c;
  }
  list += '\'';
  return list;
}
