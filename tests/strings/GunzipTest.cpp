/*
 * Exercises StringUtils::GunzipString with stored gzip members and with input built in place. The
 * result flag and the output string are checked separately, because a refused input can still
 * leave decoded bytes in the output. Several tests pass one string through more than one call, so
 * leftovers from an earlier call would show up in the next check.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/strings/FixtureFiles.h"
#include "utils/StringUtils.h"

namespace {

using ondrel::testing::ReadStringFixture;

TEST(Gunzip, EmptyInputGivesEmptyOutput) {
  std::string out = "old";
  EXPECT_TRUE(StringUtils::GunzipString("", out));
  EXPECT_EQ(out, "");
}

TEST(Gunzip, MembersMadeByGzipComeOutWhole) {
  std::string out = "old";
  EXPECT_TRUE(StringUtils::GunzipString(ReadStringFixture("hello.gz"), out));
  EXPECT_EQ(out, "hello");
  EXPECT_TRUE(StringUtils::GunzipString(ReadStringFixture("text.txt.gz"), out));
  EXPECT_EQ(out, ReadStringFixture("text.txt"));
}

TEST(Gunzip, AStringCanBeDecompressedIntoItself) {
  std::string data = ReadStringFixture("hello.gz");
  // Input and output are the same object here, so clearing the output before the input has been
  // read would lose the data.
  EXPECT_TRUE(StringUtils::GunzipString(data, data));
  EXPECT_EQ(data, "hello");
}

TEST(Gunzip, OutputAThousandTimesTheInput) {
  const std::string member = ReadStringFixture("zeros-4MiB.gz");
  std::string out;
  ASSERT_TRUE(StringUtils::GunzipString(member, out));
  ASSERT_EQ(out.size(), 4u << 20);
  // With 4194304 bytes of output, the member may be at most 8388 bytes long for this to hold.
  EXPECT_GT(out.size(), 500 * member.size());
  EXPECT_EQ(out.find_first_not_of('\0'), std::string::npos);
}

TEST(Gunzip, BufferGrowsWhenTheTrailerUnderstatesTheSize) {
  // A trailer that claims 1 byte: everything is still decoded (the buffer grows as often as
  // needed), and then the length check refuses the member.
  std::string member = ReadStringFixture("zeros-4MiB.gz");
  // A gzip member ends with its uncompressed length in four little-endian bytes, so these read as
  // 1. The explicit count of 4 keeps the zero bytes, where a plain C string would stop.
  member.replace(member.size() - 4, 4, std::string("\x01\x00\x00\x00", 4));
  std::string out;
  EXPECT_FALSE(StringUtils::GunzipString(member, out));
  ASSERT_EQ(out.size(), 4u << 20);
  EXPECT_EQ(out.find_first_not_of('\0'), std::string::npos);
}

TEST(Gunzip, DamagedStreamsAreFailures) {
  const std::string text = ReadStringFixture("text.txt");
  std::string out;
  EXPECT_FALSE(StringUtils::GunzipString(ReadStringFixture("text-truncated.gz"), out));
  // What was decoded before the cut is a true prefix.
  EXPECT_GT(out.size(), 0u);
  EXPECT_LT(out.size(), text.size());
  EXPECT_EQ(text.compare(0, out.size(), out), 0);

  EXPECT_FALSE(StringUtils::GunzipString(ReadStringFixture("text-corrupt.gz"), out));
  // Damage may change the decoded bytes, so only their number is bounded.
  EXPECT_LE(out.size(), text.size() + 64);

  const std::string hello = ReadStringFixture("hello.gz");
  // Starts at 1 because a cut at 0 gives the empty input, which counts as success.
  for (std::size_t cut = 1; cut < hello.size(); ++cut) {
    EXPECT_FALSE(StringUtils::GunzipString(hello.substr(0, cut), out)) << cut;
  }
}

TEST(Gunzip, OtherFormatsAreRefused) {
  std::string out;
  EXPECT_FALSE(StringUtils::GunzipString("hello, not compressed at all", out));
  // A zlib stream (not gzip) of the same text: window bits 31 insist on the gzip wrapper.
  const std::string text = "hello hello hello";
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string zlibStream(size, '\0');
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(zlibStream.data()), &size,
                     reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size())),
            Z_OK);
  // compressBound gave the worst-case size; compress then stored the real length in `size`, so
  // this drops the unused tail.
  zlibStream.resize(size);
  EXPECT_FALSE(StringUtils::GunzipString(zlibStream, out));
}

TEST(Gunzip, OnlyTheFirstMemberIsDecoded) {
  const std::string hello = ReadStringFixture("hello.gz");
  std::string out;
  EXPECT_TRUE(StringUtils::GunzipString(hello + ReadStringFixture("text.txt.gz"), out));
  EXPECT_EQ(out, "hello");
}

}  // namespace
