/*
 * Feeds a stream to the reader in pieces and compares what it hands over with a list written out
 * by hand. Both tests go through one helper that turns an over-long line into a marker with its
 * length, so a single vector comparison covers text, order, number of lines and reported lengths.
 */
#include "host/model/LineReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrel::host {
namespace {

// What the reader hands over for a stream cut into pieces, one entry a line: its text, or
// "<too long: N>".
std::vector<std::string> Lines(std::vector<std::string> const& pieces, size_t max) {
  LineReader reader(max);
  std::vector<std::string> out;
  auto const collect = [&out](LineReader::Line const& line) {
    out.push_back(line.tooLong ? "<too long: " + std::to_string(line.length) + ">"
                               : std::string(line.text));
  };
  for (auto const& piece : pieces)
    reader.feed(piece, collect);
  // Without this call a last line that has no feed, such as "b" in "a\nb", would be missing from
  // the result.
  reader.finish(collect);
  return out;
}

TEST(LineReader, HandsOverEachLineOnceHoweverTheStreamIsCut) {
  std::string const stream = "first\nsecond line\r\n\n\tlast";
  std::vector<std::string> const expected = {"first", "second line", "", "\tlast"};
  // Runs from single bytes to the whole stream at once. A cut of 2, for one, parts the "\r" at
  // offset 17 from the "\n" at 18.
  for (size_t cut = 1; cut <= stream.size(); ++cut) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at < stream.size(); at += cut)
      pieces.push_back(stream.substr(at, cut));
    EXPECT_EQ(Lines(pieces, 64), expected) << "pieces of " << cut;
  }
}

TEST(LineReader, ALineOverTheLimitIsReportedWithoutItsBytes) {
  struct Case {
    char const* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
  } const cases[] = {
      {"at the limit", {"12345678\nnext\n"}, {"12345678", "next"}},
      {"one byte over", {"123456789\nnext\n"}, {"<too long: 9>", "next"}},
      {"over across pieces", {"1234", "5678", "9abc", "\nok\n"}, {"<too long: 12>", "ok"}},
      {"a carriage return counts", {"12345678\r\n"}, {"<too long: 9>"}},
      {"over at the end of input", {"123456789abc"}, {"<too long: 12>"}},
      {"short lines after a long one",
       {std::string(100, 'x') + "\na\nb"},
       {"<too long: 100>", "a", "b"}},
      {"no line at all", {}, {}},
      {"a last line without its feed", {"a\nb"}, {"a", "b"}},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(Lines(c.pieces, 8), c.lines) << c.name;
  }
}

}  // namespace
}  // namespace ondrel::host
