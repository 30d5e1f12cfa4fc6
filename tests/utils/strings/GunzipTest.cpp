#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <functional>

#include "tests/support/FixtureFiles.h"
#include "utils/StringUtils.h"

namespace {

using ondrel::testing::ReadStringFixture;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A gzip member of `mebibytes` MiB of zeros, made in milliseconds whatever its size: one
// deflated MiB between two full flushes refers to nothing before it, so it can be repeated; the
// trailer is computed for the whole. 10 GiB take 10 MB.
std::string ZeroMember(std::size_t mebibytes) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string const zeros(kMiB, '\0');
  std::string piece(2 * kMiB, '\0');
  auto deflateSome = [&](std::string const& input, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(piece.data());
    stream.avail_out = static_cast<uInt>(piece.size());
    EXPECT_NE(deflate(&stream, flush), Z_STREAM_ERROR);
    return piece.substr(0, piece.size() - stream.avail_out);
  };
  std::string member = deflateSome("", Z_FULL_FLUSH);  // the header
  std::string const repeated = deflateSome(zeros, Z_FULL_FLUSH);
  std::string const last = deflateSome("", Z_FINISH);  // the final block and the trailer
  deflateEnd(&stream);
  member.reserve(member.size() + mebibytes * repeated.size() + last.size());
  uLong crc = crc32(0, nullptr, 0);
  uLong const crcOfOne = crc32(0, reinterpret_cast<Bytef const*>(zeros.data()), kMiB);
  for (std::size_t i = 0; i < mebibytes; ++i) {
    member += repeated;
    crc = crc32_combine(crc, crcOfOne, static_cast<z_off_t>(kMiB));
  }
  member.append(last, 0, last.size() - 8);
  std::uint64_t const length = static_cast<std::uint64_t>(mebibytes) * kMiB;
  for (std::uint64_t value : {static_cast<std::uint64_t>(crc), length}) {
    for (int shift = 0; shift < 32; shift += 8) {
      member += static_cast<char>((value >> shift) & 0xff);
    }
  }
  return member;
}

struct ChildOutcome {
  bool exited = false;
  int code = -1;       // exit status, or the signal that ended it
  long maxRssKiB = 0;  // the child's peak resident size
};

// Runs `body` in a child process whose address space may grow by at most `extraMemory` bytes
// over what it starts with (0: no limit), ended after `seconds` of processor or wall time.
ChildOutcome RunLimited(std::function<int()> const& body, std::size_t extraMemory,
                        unsigned seconds) {
  pid_t const pid = fork();
  if (pid == 0) {
    if (extraMemory != 0) {
      long pages = 0;
      std::ifstream("/proc/self/statm") >> pages;
      rlim_t const limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + extraMemory;
      rlimit const memory{limit, limit};
      setrlimit(RLIMIT_AS, &memory);
    }
    rlimit const cpu{seconds, seconds};
    setrlimit(RLIMIT_CPU, &cpu);
    alarm(seconds);
    _exit(body());
  }
  ChildOutcome outcome;
  int status = 0;
  rusage usage{};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    outcome.exited = WIFEXITED(status);
    outcome.code = outcome.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    outcome.maxRssKiB = usage.ru_maxrss;
  }
  return outcome;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;  // its allocator ends the process instead of throwing
#else
constexpr bool kAddressSanitizer = false;
#endif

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
  EXPECT_TRUE(StringUtils::GunzipString(data, data));
  EXPECT_EQ(data, "hello");
}

TEST(Gunzip, OutputAThousandTimesTheInput) {
  const std::string member = ReadStringFixture("zeros-4MiB.gz");
  std::string out;
  ASSERT_TRUE(StringUtils::GunzipString(member, out));
  ASSERT_EQ(out.size(), 4u << 20);
  EXPECT_GT(out.size(), 500 * member.size());
  EXPECT_EQ(out.find_first_not_of('\0'), std::string::npos);
}

TEST(Gunzip, BufferGrowsWhenTheTrailerUnderstatesTheSize) {
  // A trailer that claims 1 byte: everything is still decoded (the buffer grows as often as
  // needed), and then the length check refuses the member.
  std::string member = ReadStringFixture("zeros-4MiB.gz");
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
  EXPECT_LE(out.size(), text.size() + 64);

  const std::string hello = ReadStringFixture("hello.gz");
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
  zlibStream.resize(size);
  EXPECT_FALSE(StringUtils::GunzipString(zlibStream, out));
}

TEST(Gunzip, OnlyTheFirstMemberIsDecoded) {
  const std::string hello = ReadStringFixture("hello.gz");
  std::string out;
  EXPECT_TRUE(StringUtils::GunzipString(hello + ReadStringFixture("text.txt.gz"), out));
  EXPECT_EQ(out, "hello");
}

TEST(Gunzip, TheLimitIsExactAtTheBoundary) {
  struct Case {
    char const* name;
    std::string member;
    std::string plain;
  };
  Case const cases[] = {
      {"empty content", ZeroMember(0), ""},
      {"hello", ReadStringFixture("hello.gz"), "hello"},
      {"text", ReadStringFixture("text.txt.gz"), ReadStringFixture("text.txt")},
      // Past the first output step and the first doubling of the buffer.
      {"3 MiB of zeros", ZeroMember(3), std::string(3 * kMiB, '\0')},
  };
  for (Case const& c : cases) {
    std::size_t const n = c.plain.size();
    std::string out = "old";
    EXPECT_TRUE(StringUtils::GunzipString(c.member, out, n)) << c.name;
    EXPECT_EQ(out, c.plain) << c.name;
    EXPECT_TRUE(StringUtils::GunzipString(c.member, out, n + 1)) << c.name;
    EXPECT_EQ(out, c.plain) << c.name;
    if (n > 0) {
      EXPECT_FALSE(StringUtils::GunzipString(c.member, out, n - 1)) << c.name;
      EXPECT_EQ(out, c.plain.substr(0, n - 1)) << c.name << ": the bytes that fitted";
      EXPECT_FALSE(StringUtils::GunzipString(c.member, out, 0)) << c.name;
      EXPECT_EQ(out, "") << c.name;
    }
  }
  std::string data = ReadStringFixture("hello.gz");
  EXPECT_FALSE(StringUtils::GunzipString(data, data, 3));
  EXPECT_EQ(data, "hel");
  // A limit does not make a damaged member acceptable.
  std::string out;
  EXPECT_FALSE(StringUtils::GunzipString(ReadStringFixture("text-truncated.gz"), out, 1 << 30));
}

// 10 MB that inflate to 10 GiB: refused within seconds and within the memory there is, either by
// the limit or by the allocation that fails, without an exception ending the process.
TEST(Gunzip, BombIsRefusedWithinMemoryAndTime) {
  std::string const bomb = ZeroMember(10 * 1024);
  ASSERT_LT(bomb.size(), 12 * kMiB);
  struct Case {
    char const* name;
    std::size_t limit;  // 0: the form without a limit
  };
  for (Case const& c : {Case{"limit of 64 MiB", 64 * kMiB}, Case{"no limit", 0}}) {
    if (c.limit == 0 && kAddressSanitizer) {
      continue;
    }
    std::size_t const memory = std::size_t{768} * kMiB;
    ChildOutcome const outcome = RunLimited(
        [&] {
          std::string out;
          bool const accepted = c.limit != 0 ? StringUtils::GunzipString(bomb, out, c.limit)
                                             : StringUtils::GunzipString(bomb, out);
          if (accepted) {
            return 1;
          }
          bool const expectedSize = c.limit != 0 ? out.size() == c.limit : out.size() < memory;
          return expectedSize && out.find_first_not_of('\0') == std::string::npos ? 0 : 2;
        },
        kAddressSanitizer ? 0 : memory, 20);
    EXPECT_TRUE(outcome.exited) << c.name << ": ended by signal " << outcome.code;
    EXPECT_EQ(outcome.code, 0) << c.name << " (1: accepted, 2: wrong output)";
    EXPECT_LT(static_cast<std::size_t>(outcome.maxRssKiB) * 1024, memory + 64 * kMiB) << c.name;
  }
}

}  // namespace
