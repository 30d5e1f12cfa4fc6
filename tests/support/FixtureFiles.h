// Reading the reference fixtures in tests/data/strings/ (made by
// scripts/make-string-fixtures.py from other implementations).
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondrel::testing {

inline std::string StringFixturePath(const std::string& name) {
  return std::string(ONDREL_TEST_DATA_DIR) + "/strings/" + name;
}

inline std::string ReadStringFixture(const std::string& name) {
  // Binary mode keeps the compressed bytes exactly as stored.
  std::ifstream in(StringFixturePath(name), std::ios::binary);
  // Throwing makes a missing file stop the test, where an empty string could pass for real
  // content.
  if (!in)
    throw std::runtime_error("missing fixture " + name);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Turns two digits into one byte, high digit first, in either letter case: "4a" gives 4 * 16 + 10
// = 74. Empty input gives an empty string; an odd length or another character throws.
inline std::string FromHex(const std::string& hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    throw std::runtime_error("bad hex in fixture");
  };
  if (hex.size() % 2 != 0)
    throw std::runtime_error("odd hex in fixture");
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    bytes += static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1]));
  }
  return bytes;
}

struct FixtureRow {
  std::string first;
  std::string second;
};

// Rows of a "#"-commented file of two tab-separated columns.
inline std::vector<FixtureRow> ReadFixtureRows(const std::string& name) {
  std::istringstream in(ReadStringFixture(name));
  std::vector<FixtureRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    auto tab = line.find('\t');
    if (tab == std::string::npos)
      throw std::runtime_error("bad row in " + name);
    // Only the first tab separates the columns, so a second column may itself contain tabs.
    rows.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  // A file with nothing but comments throws, since a test looping over no rows would pass without
  // checking anything.
  if (rows.empty())
    throw std::runtime_error("empty fixture " + name);
  return rows;
}

}  // namespace ondrel::testing
