#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "utils/StringUtils.h"

namespace {

using Parts = std::vector<std::string>;

struct ReplaceCase {
  const char* text;
  const char* from;
  const char* to;
  const char* expected;
};

const ReplaceCase kReplaceCases[] = {
    {"banana", "a", "aa", "baanaanaa"},  // inserted text is not searched again
    {"aabb", "ab", "", "ab"},            // nor is the join of the pieces around a removal
    {"aaa", "aa", "b", "ba"},            // non-overlapping, left to right
    {"%1 and %1", "%1", "x", "x and x"},
    {"abc", "", "x", "abc"},
    {"abc", "z", "x", "abc"},
    {"abc", "abc", "", ""},
    {"", "a", "b", ""},
    {"a.b.c", ".", "::", "a::b::c"},
};

TEST(StringText, ReplaceInPlaceAndOnACopy) {
  for (const ReplaceCase& c : kReplaceCases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.from + " -> " + c.to);
    std::string text = c.text;
    StringUtils::Replace(text, c.from, c.to);
    EXPECT_EQ(text, c.expected);
    const std::string original = c.text;
    EXPECT_EQ(StringUtils::StringFindAndReplace(original, std::string(c.from), std::string(c.to)),
              c.expected);
    EXPECT_EQ(original, c.text);
  }
  EXPECT_EQ(StringUtils::StringFindAndReplace<char>(std::string("aXbX"), "X", "--"), "a--b--");
}

// The operation as first described: edit the text in place, resuming each search after the
// inserted text. Slow, but obviously right; the library builds the result differently.
std::string ReplaceByEditing(std::string text, const std::string& from, const std::string& to) {
  if (from.empty())
    return text;
  for (std::size_t p = text.find(from); p != std::string::npos;
       p = text.find(from, p + to.size())) {
    text.replace(p, from.size(), to);
  }
  return text;
}

TEST(StringText, ReplaceAgreesWithEditingInPlaceOnRandomTexts) {
  std::mt19937 rng(7);
  const std::string patterns[] = {"a",
                                  "aa",
                                  "ab",
                                  "aba",
                                  "abab",
                                  "baaab",
                                  "aaaaaaaaaaaaaaaaa",
                                  "abababababababababababababababababab"};
  const std::string replacements[] = {
      "", "a", "b", "aa", "xyz", std::string(17, 'r'), std::string(40, 'q')};
  for (int round = 0; round < 3000; ++round) {
    std::string text(rng() % 300, 'a');
    // Mostly "a" with some "b": many overlapping candidates, matches across 16-byte blocks.
    for (char& c : text)
      c = rng() % 3 == 0 ? 'b' : 'a';
    const std::string& from = patterns[rng() % std::size(patterns)];
    const std::string& to = replacements[rng() % std::size(replacements)];
    const std::string expected = ReplaceByEditing(text, from, to);
    ASSERT_EQ(StringUtils::StringFindAndReplace(text, from, to), expected)
        << text << " / " << from << " -> " << to;
    StringUtils::Replace(text, from, to);
    ASSERT_EQ(text, expected);
  }
}

// Replacements as long as the pattern are made in the text itself: patterns that cannot overlap
// themselves sixteen bytes at a time (occurrences across block boundaries and at the very end
// included), the others one occurrence at a time; both as the editing description gives.
TEST(StringText, SameLengthReplacementsAreMadeInPlace) {
  std::mt19937 rng(11);
  struct Pair {
    const char* from;
    const char* to;
  } const pairs[] = {
      {"b", "c"},       {"ab", "ba"},   {"ab", "bb"},     {"abb", "bab"},
      {"aabb", "bbaa"}, {"aab", "aaa"}, {"aaab", "baaa"}, {"aabab", "xy!z#"},
      {"aa", "ab"},     {"aba", "bab"}, {"abab", "baba"}, {"aaaa", "bbbb"},
  };
  for (int round = 0; round < 4000; ++round) {
    // Lengths from below one block to beyond several groups of four; "b" one time in three.
    std::string text(rng() % 200, 'a');
    for (char& c : text)
      c = rng() % 3 == 0 ? 'b' : 'a';
    Pair const& pair = pairs[rng() % std::size(pairs)];
    std::string const expected = ReplaceByEditing(text, pair.from, pair.to);
    ASSERT_EQ(StringUtils::StringFindAndReplace(text, std::string(pair.from), std::string(pair.to)),
              expected)
        << text << " / " << pair.from << " -> " << pair.to;
    char const* const before = text.data();
    StringUtils::Replace(text, pair.from, pair.to);
    ASSERT_EQ(text, expected) << pair.from << " -> " << pair.to;
    ASSERT_EQ(text.data(), before) << "not in place";
  }
}

TEST(StringText, ReplaceGrowsPastASparseStart) {
  // The first part has one match in 100 KB, the rest a match every 3 bytes: the result must
  // outgrow what the start suggested.
  const std::string to(20, 'Z');
  std::string text = "%" + std::string(100000, '.') + "%";
  std::string expected = to + std::string(100000, '.') + to;
  for (int i = 0; i < 300000; ++i) {
    text += "..%";
    expected += ".." + to;
  }
  EXPECT_EQ(StringUtils::StringFindAndReplace(text, std::string("%"), to), expected);
}

TEST(StringText, ReplaceWithALongReplacementReservesOnlyWhatItNeeds) {
  // A 4 MiB replacement for one of few matches: the result is about the size of the inserted
  // copies, not a worst-case reservation per possible match.
  const std::string to(4 << 20, 'L');
  std::string text(5000, '.');
  text[10] = '#';
  text[4000] = '#';
  std::string result = StringUtils::StringFindAndReplace(text, std::string("#"), to);
  ASSERT_EQ(result.size(), 4998 + 2 * to.size());
  EXPECT_LT(result.capacity(), 4 * to.size());
  EXPECT_EQ(result.substr(0, 10), std::string(10, '.'));
  EXPECT_EQ(result.compare(10, to.size(), to), 0);
}

TEST(StringText, ReplaceHandlesTenMegabytesWithAMillionMatches) {
  // 10-byte records "key=%%val;" → each "%%" becomes "<percent>", so the result grows.
  std::string text;
  for (int i = 0; i < 1000000; ++i)
    text += "key=%%val;";
  std::string copy =
      StringUtils::StringFindAndReplace(text, std::string("%%"), std::string("<percent>"));
  StringUtils::Replace(text, "%%", "<percent>");
  ASSERT_EQ(text.size(), 1000000u * 17u);
  EXPECT_EQ(text, copy);
  EXPECT_EQ(text.substr(0, 34), "key=<percent>val;key=<percent>val;");
  EXPECT_EQ(text.substr(text.size() - 17), "key=<percent>val;");
  StringUtils::Replace(text, "<percent>", "");
  EXPECT_EQ(text.size(), 8000000u);
  EXPECT_EQ(text.find('%'), std::string::npos);
}

TEST(StringText, TrimRemovesTheGivenCharactersFromBothEnds) {
  struct Case {
    const char* text;
    const char* characters;
    const char* expected;
  };
  const Case cases[] = {
      {"/path/", "/\\", "path"}, {"\\/a/b\\", "/\\", "a/b"},
      {"///", "/", ""},          {"", "/", ""},
      {" x ", "", " x "},        {"abc", "/", "abc"},
      {"\t x \n", " \t\n", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringUtils::Trim(c.text, c.characters), c.expected) << c.text;
  }
}

TEST(StringText, CaseMappingChangesOnlyAsciiLetters) {
  const std::string mixed = "Ab-Z\xC3\x84\xC3\xA4\xE2\x82\xAC@[`{9";
  EXPECT_EQ(StringUtils::ToLower(mixed), "ab-z\xC3\x84\xC3\xA4\xE2\x82\xAC@[`{9");
  EXPECT_EQ(StringUtils::ToUpper(mixed), "AB-Z\xC3\x84\xC3\xA4\xE2\x82\xAC@[`{9");
  std::string all;
  for (int c = 1; c < 256; ++c)
    all += static_cast<char>(c);
  const std::string lower = StringUtils::ToLower(all);
  const std::string upper = StringUtils::ToUpper(all);
  for (int c = 1; c < 256; ++c) {
    const bool isUpper = c >= 'A' && c <= 'Z', isLower = c >= 'a' && c <= 'z';
    EXPECT_EQ(static_cast<unsigned char>(lower[c - 1]), isUpper ? c + 32 : c);
    EXPECT_EQ(static_cast<unsigned char>(upper[c - 1]), isLower ? c - 32 : c);
  }
}

TEST(StringText, SplitAtOneDelimiterKeepsEmptyParts) {
  struct Case {
    const char* text;
    const char* delimiter;
    Parts expected;
  };
  const Case cases[] = {
      {"a,,b,", ",", {"a", "", "b", ""}},
      {"1.2", ".", {"1", "2"}},
      {",a", ",", {"", "a"}},
      {"a::b::", "::", {"a", "b", ""}},
      {"a:::b", "::", {"a", ":b"}},
      {"abc", ",", {"abc"}},
      {",", ",", {"", ""}},
      {"abc", "", {"abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parts parts = {"stale"};
    EXPECT_EQ(StringUtils::SplitStrings(parts, c.text, std::string(c.delimiter)),
              static_cast<int>(c.expected.size()));
    EXPECT_EQ(parts, c.expected);
    EXPECT_EQ(StringUtils::CombineStrings(parts, c.delimiter), c.text);
  }
  Parts parts = {"stale"};
  EXPECT_EQ(StringUtils::SplitStrings(parts, "", std::string(",")), 0);
  EXPECT_TRUE(parts.empty());
}

TEST(StringText, SplitAtSeveralDelimitersSplitsOnlyTheLastElement) {
  struct Case {
    const char* text;
    Parts delimiters;
    Parts expected;  // elements added after "kept"
  };
  const Case cases[] = {
      {"a;b,c", {",", ";"}, {"a;b", "c"}},
      {"a,b;c,d", {",", ";"}, {"a", "b;c", "d"}},
      {"a,", {","}, {"a"}},
      // The first delimiter's piece ends the text, so the next one cuts the same copy again.
      {"a;,", {",", ";"}, {"a", ""}},
      {"abc", {",", ";"}, {"abc"}},
      {"", {","}, {""}},
      {"x|y", {"", "|"}, {"x", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parts parts = {"kept"};
    EXPECT_EQ(StringUtils::SplitStrings(parts, c.text, c.delimiters),
              static_cast<int>(c.expected.size()));
    Parts expected = {"kept"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(parts, expected);
  }
  // The text may be an element of the vector it is split into.
  Parts parts = {"p,q"};
  EXPECT_EQ(StringUtils::SplitStrings(parts, parts[0], Parts{","}), 2);
  EXPECT_EQ(parts, (Parts{"p,q", "p", "q"}));
}

TEST(StringText, SplitsOfLargeTextsAreComplete) {
  std::string text = "0";
  for (int i = 1; i < 200000; ++i)
    text += ";" + std::to_string(i % 10);
  Parts single;
  ASSERT_EQ(StringUtils::SplitStrings(single, text, std::string(";")), 200000);
  EXPECT_EQ(single[199999], "9");
  // Delimiters that never occur must not make every step search the whole rest again; with
  // only ";" present the several-delimiter split agrees with the single one.
  Parts several;
  EXPECT_EQ(StringUtils::SplitStrings(several, text, Parts{"|", ",", ";"}), 200000);
  EXPECT_EQ(several, single);
}

TEST(StringText, CombineJoinsWithSeparatorsBetweenNeighbours) {
  EXPECT_EQ(StringUtils::CombineStrings({}, ","), "");
  EXPECT_EQ(StringUtils::CombineStrings({"a"}, ","), "a");
  EXPECT_EQ(StringUtils::CombineStrings({"a", "", "b"}, ", "), "a, , b");
  EXPECT_EQ(StringUtils::CombineStrings({"", ""}, "-"), "-");
}

TEST(StringText, AppendQuotedStringDoublesQuotes) {
  std::string list;
  EXPECT_EQ(&StringUtils::AppendQuotedString(list, "a"), &list);
  StringUtils::AppendQuotedString(list, "b'c");
  StringUtils::AppendQuotedString(list, "d");
  EXPECT_EQ(list, "'a','b''c','d'");
  std::string other;
  StringUtils::AppendQuotedString(other, "");
  StringUtils::AppendQuotedString(other, "''");
  EXPECT_EQ(other, "'',''''''");
}

}  // namespace
