// Throughput of the string utilities next to a reference doing the same job in the same run.
// Each pair is named "<Operation>/Ondrel" and "<Operation>/Reference"; bench/strings/ratios.py
// prints Ondrel's throughput as a multiple of the reference's.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "notification/MessagePlaceholders.h"
#include "utils/StringUtils.h"

namespace {

// Each benchmark gets its input before its timed loop, mostly from an accessor that builds one
// string or gzip pair in a function-local static on the first call and hands out a reference
// afterwards. Random input comes from fixed seeds, so repeated runs measure the same bytes. Inside
// the loop one operation runs, and both sides of a pair report the same byte count per iteration,
// which is what makes their throughputs comparable. Operations that edit their argument work on a
// private string, because the shared inputs also serve other benchmarks. The last group has no
// reference and varies message size and value count instead.
constexpr std::size_t kMiB = 1 << 20;

// Draws one generator output per byte and keeps its low eight bits, so zero bytes and bytes above
// 127 occur too. Callers must go by the string's size, not by a terminator.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = static_cast<char>(rng());
  return bytes;
}

// Appends randomly chosen words until the text is at least `size` bytes long, then cuts it to
// exactly `size`, so the last word may be incomplete.
std::string WordText(std::size_t size, unsigned seed) {
  // The two-byte character and "ber " are separate literals because a hex escape takes every hex
  // digit that follows: joined up, the b and e would be read as part of \xBC.
  static const char* const kWords[] = {"notification ",
                                       "tray ",
                                       "click ",
                                       "context ",
                                       "message ",
                                       "title ",
                                       "\xC3\xBC"
                                       "ber ",
                                       "the ",
                                       "a ",
                                       "of ",
                                       "42 ",
                                       "<xml/>\n"};
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < size)
    text += kWords[rng() % (sizeof kWords / sizeof *kWords)];
  text.resize(size);
  return text;
}

// Compresses `data` into a single gzip member with one deflate call. Throws if zlib can't be set
// up or the stream does not finish.
std::string Gzip(const std::string& data, int level) {
  z_stream stream{};
  // Adding 16 to the window bits of 15 selects a gzip header and trailer instead of the zlib ones.
  if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound gives the worst-case compressed size for this stream's settings, so it has to
  // come after deflateInit2. With that much room a single Z_FINISH call can complete the stream,
  // and anything but Z_STREAM_END is an error.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
    throw std::runtime_error("deflate");
  // The buffer was sized for the worst case; cut it to the bytes deflate really wrote.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// ---- Base64, 16 MiB ----

const std::string& Base64Input() {
  // Built on the first call and kept until the program exits. The library may call a benchmark
  // function several times while it settles on an iteration count, and only the first call pays
  // for this.
  static const std::string bytes = RandomBytes(16 * kMiB, 1);
  return bytes;
}

const std::string& Base64Text() {
  // Encoded with StringUtils, so both decode benchmarks read the very same text.
  static const std::string text = [] {
    std::string out;
    StringUtils::EncodeDataInBase64(Base64Input().data(), static_cast<int>(Base64Input().size()),
                                    out);
    return out;
  }();
  return text;
}

void Base64Encode_Ondrel(benchmark::State& state) {
  const std::string& in = Base64Input();
  for (auto _ : state) {
    // A fresh string each time, so allocating and growing the output is part of the measured time.
    std::string out;
    StringUtils::EncodeDataInBase64(in.data(), static_cast<int>(in.size()), out);
    benchmark::DoNotOptimize(out.data());
  }
  // Encoding is rated by its unencoded input bytes; the decode pair is rated by the Base64
  // characters it reads.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void Base64Encode_Reference(benchmark::State& state) {
  const std::string& in = Base64Input();
  for (auto _ : state) {
    // Four characters for every started group of three bytes, plus the terminating NUL that
    // EVP_EncodeBlock writes. For 16,777,216 bytes that is 4 * 5,592,406 + 1 = 22,369,625. Plain
    // new[] leaves the buffer uninitialized, so the reference spends no time zeroing it.
    std::unique_ptr<unsigned char[]> out(new unsigned char[4 * ((in.size() + 2) / 3) + 1]);
    EVP_EncodeBlock(out.get(), reinterpret_cast<const unsigned char*>(in.data()),
                    static_cast<int>(in.size()));
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void Base64Decode_Ondrel(benchmark::State& state) {
  const std::string& text = Base64Text();
  for (auto _ : state) {
    std::string out;
    StringUtils::DecodeBase64Data(text.data(), static_cast<int>(text.size()), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Base64Decode_Reference(benchmark::State& state) {
  const std::string& text = Base64Text();
  for (auto _ : state) {
    // EVP_DecodeBlock writes three bytes for every four characters and turns padding into zero
    // bytes instead of dropping it, so the buffer must hold the full multiple of three.
    std::unique_ptr<unsigned char[]> out(new unsigned char[3 * (text.size() / 4) + 3]);
    EVP_DecodeBlock(out.get(), reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// ---- gzip ----

struct GzipCase {
  // The expected output; its size is used to check results, to size the reference's buffer and to
  // compute throughput.
  std::string plain;
  // The gzip form of `plain`, the input of both gunzip benchmarks.
  std::string member;
};

// About 100 MiB from about 1 MiB: a random 300-byte block repeated, with a random byte now and
// then, so that deflate needs a match every few hundred bytes.
const GzipCase& HighRatio() {
  static const GzipCase c = [] {
    const std::string block = RandomBytes(300, 2);
    std::mt19937 rng(3);
    std::string plain;
    plain.reserve(100 * kMiB);
    while (plain.size() < 100 * kMiB) {
      plain += block;
      // One draw decides whether a byte is inserted and a second supplies it, so a repeat is 300
      // or 301 bytes long. The last repeat can overshoot 100 MiB, hence the resize after the loop.
      if (rng() % 2 == 0)
        plain += static_cast<char>(rng());
    }
    plain.resize(100 * kMiB);
    return GzipCase{plain, Gzip(plain, 9)};
  }();
  return c;
}

const GzipCase& Text() {
  static const GzipCase c = [] {
    std::string plain = WordText(16 * kMiB, 4);
    return GzipCase{plain, Gzip(plain, 6)};
  }();
  return c;
}

// Takes the accessor rather than the data, so the input is built only when this benchmark runs,
// and before the timed loop starts.
void Gunzip_Ondrel(benchmark::State& state, const GzipCase& (*source)()) {
  const GzipCase& c = source();
  for (auto _ : state) {
    std::string out;
    // Only the size is compared, which keeps the check cheap inside the timed loop. SkipWithError
    // does not leave the loop by itself, so the break is needed.
    if (!StringUtils::GunzipString(c.member, out) || out.size() != c.plain.size()) {
      state.SkipWithError("gunzip failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
  // Size of the compressed input, to be read next to the throughput, which counts decompressed
  // bytes.
  state.counters["compressed_MiB"] = static_cast<double>(c.member.size()) / kMiB;
}

// Inflates in one call into a buffer of exactly the known output size, so unlike GunzipString,
// which is handed no expected size, it never has to grow its output.
void Gunzip_Reference(benchmark::State& state, const GzipCase& (*source)()) {
  const GzipCase& c = source();
  for (auto _ : state) {
    std::unique_ptr<char[]> out(new char[c.plain.size()]);
    z_stream stream{};
    inflateInit2(&stream, 15 + 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(c.member.data()));
    stream.avail_in = static_cast<uInt>(c.member.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.get());
    stream.avail_out = static_cast<uInt>(c.plain.size());
    // Z_STREAM_END means the whole member was decoded and its trailer checksum and length matched;
    // running out of input or output space gives another status.
    int status = inflate(&stream, Z_FINISH);
    // Released before the status is looked at, so the failure path frees the stream too.
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
      state.SkipWithError("inflate failed");
      break;
    }
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

// ---- Replace, 10 MB with a million matches ----

const std::string& ReplaceText() {
  static const std::string text = [] {
    std::string t;
    t.reserve(10000000);
    for (int i = 0; i < 1000000; ++i)
      t += "name=%1 ;\n";  // 10 bytes, one match each
    return t;
  }();
  return text;
}

// In place, with no copy of the input per iteration: each iteration replaces "%1" by "value"
// (10 MB to 13 MB) and back (13 MB to 10 MB), a million matches each way. The reference copies
// the same two result sizes.
void Replace_Ondrel(benchmark::State& state) {
  // A private copy, since Replace edits its argument and ReplaceText() is shared.
  std::string work = ReplaceText();
  std::size_t resultBytes = 0;
  for (auto _ : state) {
    StringUtils::Replace(work, "%1", "value");
    // Assigned here and added to below, so after the loop it holds one iteration's total:
    // 13,000,000 + 10,000,000 = 23,000,000 bytes.
    resultBytes = work.size();
    StringUtils::Replace(work, "value", "%1");
    resultBytes += work.size();
    benchmark::DoNotOptimize(work.data());
  }
  // The way back restores the text exactly because "value" does not occur in the original. Checked
  // once, outside the timed loop.
  if (work != ReplaceText())
    state.SkipWithError("Replace did not round-trip");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * resultBytes));
}

void Replace_Reference(benchmark::State& state) {
  std::string grown = ReplaceText();
  StringUtils::Replace(grown, "%1", "value");
  const std::string& shrunk = ReplaceText();
  // Sized for the longer of the two texts, as both are copied into it.
  std::unique_ptr<char[]> destination(new char[grown.size()]);
  for (auto _ : state) {
    std::memcpy(destination.get(), grown.data(), grown.size());
    benchmark::ClobberMemory();
    std::memcpy(destination.get(), shrunk.data(), shrunk.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * (grown.size() + shrunk.size())));
}

// ---- Replace of same-length matches, in place: 10 MB with 2.7 million matches ----

// 270,270 units of 37 bytes, each ten "%1" with separators of one or two bytes: 2,702,700
// matches in 9,999,990 bytes, one every 3.7 bytes.
const std::string& SameLengthText() {
  static const std::string text = [] {
    static const char* const kSeparators[] = {"  ", "; ", ", ", ". ", "- ",
                                              "+ ", "= ", "/",  ":",  "\n"};
    // Ten two-byte placeholders, seven two-byte separators and three one-byte ones: 20 + 14 + 3 =
    // 37 bytes. The mixed lengths put matches either three or four bytes apart.
    std::string unit;
    for (const char* separator : kSeparators)
      unit += std::string("%1") + separator;
    std::string t;
    t.reserve(270270 * unit.size());
    for (int i = 0; i < 270270; ++i)
      t += unit;
    return t;
  }();
  return text;
}

// Each iteration replaces "%1" by "%2" and back, in the text itself; the reference copies the
// text twice.
void ReplaceSameLength_Ondrel(benchmark::State& state) {
  // "%2" is absent from the starting text, so replacing it back touches just the places changed in
  // the first pass.
  std::string work = SameLengthText();
  for (auto _ : state) {
    StringUtils::Replace(work, "%1", "%2");
    StringUtils::Replace(work, "%2", "%1");
    benchmark::DoNotOptimize(work.data());
  }
  if (work != SameLengthText())
    state.SkipWithError("Replace did not round-trip");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * work.size()));
}

void ReplaceSameLength_Reference(benchmark::State& state) {
  const std::string& text = SameLengthText();
  std::unique_ptr<char[]> destination(new char[text.size()]);
  for (auto _ : state) {
    std::memcpy(destination.get(), text.data(), text.size());
    benchmark::ClobberMemory();
    std::memcpy(destination.get(), text.data(), text.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * text.size()));
}

// Counterpart of FindAndReplaceCopy_Ondrel: one copy of the 13,000,000-byte result, because that
// function produces its result once per iteration, without a way back.
void FindAndReplace_Reference(benchmark::State& state) {
  std::string probe = ReplaceText();
  StringUtils::Replace(probe, "%1", "value");
  const std::size_t resultSize = probe.size();
  std::unique_ptr<char[]> destination(new char[resultSize]);
  for (auto _ : state) {
    std::memcpy(destination.get(), probe.data(), resultSize);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * resultSize));
}

// The result is a new string, so the shared text can be passed directly, and allocating and
// freeing the result are timed.
void FindAndReplaceCopy_Ondrel(benchmark::State& state) {
  const std::string& text = ReplaceText();
  std::size_t resultSize = 0;
  for (auto _ : state) {
    std::string result = StringUtils::StringFindAndReplace(text, "%1", "value");
    resultSize = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * resultSize));
}

// ---- URL encoding, 1 MiB of mixed text ----

const std::string& UrlText() {
  // The tail adds URL delimiters, a plus sign and a bare percent sign to the words, 15 bytes in
  // all.
  static const std::string text = WordText(kMiB, 5) + "?q=a&b=c/d e+f%";
  return text;
}

void UrlEncode_Ondrel(benchmark::State& state) {
  const std::string& text = UrlText();
  for (auto _ : state) {
    // GetURLEncodedString rewrites its argument, so each iteration needs the plain text again;
    // this copy is included in the measured time.
    std::string work = text;
    benchmark::DoNotOptimize(StringUtils::GetURLEncodedString(work));
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void UrlEncode_Reference(benchmark::State& state) {
  const std::string& text = UrlText();
  CURL* curl = curl_easy_init();
  for (auto _ : state) {
    // curl returns a newly allocated string, which must be released with curl_free. The handle is
    // created once outside the loop, so its setup is not timed.
    char* escaped = curl_easy_escape(curl, text.data(), static_cast<int>(text.size()));
    benchmark::DoNotOptimize(escaped);
    curl_free(escaped);
  }
  curl_easy_cleanup(curl);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void UrlDecode_Ondrel(benchmark::State& state) {
  std::string encoded = UrlText();
  // Encoding happens once, before the loop. If it fails there is nothing to decode, so the
  // benchmark is reported as skipped.
  if (!StringUtils::GetURLEncodedString(encoded)) {
    state.SkipWithError("the text does not encode");
    return;
  }
  for (auto _ : state) {
    std::string work = encoded;
    benchmark::DoNotOptimize(StringUtils::GetURLDecodedString(work));
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * encoded.size()));
}

void UrlDecode_Reference(benchmark::State& state) {
  std::string encoded = UrlText();
  if (!StringUtils::GetURLEncodedString(encoded)) {
    state.SkipWithError("the text does not encode");
    return;
  }
  CURL* curl = curl_easy_init();
  for (auto _ : state) {
    // Receives the decoded length, which curl reports separately because decoded data may contain
    // zero bytes.
    int length = 0;
    char* decoded =
        curl_easy_unescape(curl, encoded.data(), static_cast<int>(encoded.size()), &length);
    benchmark::DoNotOptimize(decoded);
    curl_free(decoded);
  }
  curl_easy_cleanup(curl);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * encoded.size()));
}

}  // namespace

BENCHMARK(Base64Encode_Ondrel)->Name("Base64Encode/Ondrel")->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Encode_Reference)->Name("Base64Encode/Reference")->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Decode_Ondrel)->Name("Base64Decode/Ondrel")->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Decode_Reference)->Name("Base64Decode/Reference")->Unit(benchmark::kMillisecond);
// The accessor is passed as a function pointer and not called at registration, so the 100 MiB
// input costs nothing unless the benchmark is selected.
BENCHMARK_CAPTURE(Gunzip_Ondrel, high_ratio, HighRatio)
    ->Name("GunzipHighRatio/Ondrel")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Gunzip_Reference, high_ratio, HighRatio)
    ->Name("GunzipHighRatio/Reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Gunzip_Ondrel, text, Text)
    ->Name("GunzipText/Ondrel")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Gunzip_Reference, text, Text)
    ->Name("GunzipText/Reference")
    ->Unit(benchmark::kMillisecond);
// ---- Placeholder fill and Replace over message sizes and value counts ----
// A message of `size` bytes with a placeholder every 12 bytes, %1 .. %values in turn, and
// values of five bytes: the cost should grow with size and value count alike, never jump.

std::string PlaceholderMessage(std::size_t size, std::size_t values) {
  // Placeholder numbers start at 1 and wrap after `values`. A short message doesn't reach them
  // all: 1024 bytes with 1000 values contain just %1 to %79.
  std::string message;
  for (std::size_t k = 0; message.size() < size; ++k)
    message += "text %" + std::to_string(k % values + 1) + " and ";
  // The cut may split a placeholder. At 30 bytes the message is "text %1 and " and its successor,
  // 12 bytes each, and then "text %" with its number gone.
  message.resize(size);
  return message;
}

// Covers each pairing of message size and value count. Fill works on a fresh copy per iteration,
// because a filled message has no placeholders left to measure.
void FillPlaceholders(benchmark::State& state) {
  auto const size = static_cast<std::size_t>(state.range(0));
  auto const count = static_cast<std::size_t>(state.range(1));
  std::string const message = PlaceholderMessage(size, count);
  std::vector<std::string> const values(count, "value");
  for (auto _ : state) {
    std::string work = message;
    benchmark::DoNotOptimize(ondrel::internal::MessagePlaceholders::Fill(work, values));
    benchmark::DoNotOptimize(work.data());
  }
  // Counts the message size before filling, so results for different value counts share one basis.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Replace of the first placeholder only, in place.
void ReplaceSizes(benchmark::State& state) {
  auto const size = static_cast<std::size_t>(state.range(0));
  // With two values, "%1" never appears as the start of a longer number such as %10, and every
  // second placeholder matches: one match in 30 bytes, 43 in 1024.
  std::string const message = PlaceholderMessage(size, 2);
  for (auto _ : state) {
    std::string work = message;
    StringUtils::Replace(work, "%1", "value");
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

BENCHMARK(Replace_Ondrel)->Name("Replace/Ondrel")->Unit(benchmark::kMillisecond);
BENCHMARK(Replace_Reference)->Name("Replace/Reference")->Unit(benchmark::kMillisecond);
BENCHMARK(ReplaceSameLength_Ondrel)
    ->Name("ReplaceSameLength/Ondrel")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ReplaceSameLength_Reference)
    ->Name("ReplaceSameLength/Reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FindAndReplaceCopy_Ondrel)
    ->Name("StringFindAndReplace/Ondrel")
    ->Unit(benchmark::kMillisecond);
// The registered name, not the function's, pairs this with FindAndReplaceCopy_Ondrel.
BENCHMARK(FindAndReplace_Reference)
    ->Name("StringFindAndReplace/Reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(UrlEncode_Ondrel)->Name("UrlEncode/Ondrel")->Unit(benchmark::kMillisecond);
BENCHMARK(UrlEncode_Reference)->Name("UrlEncode/Reference")->Unit(benchmark::kMillisecond);
BENCHMARK(UrlDecode_Ondrel)->Name("UrlDecode/Ondrel")->Unit(benchmark::kMillisecond);
BENCHMARK(UrlDecode_Reference)->Name("UrlDecode/Reference")->Unit(benchmark::kMillisecond);

// Runs all 4 * 5 = 20 combinations. The first list becomes range(0) and the second range(1), so
// their order must agree with FillPlaceholders and with the names below.
BENCHMARK(FillPlaceholders)
    ->ArgsProduct({{30, 1024, 32 * 1024, 1024 * 1024}, {1, 2, 10, 100, 1000}})
    ->ArgNames({"bytes", "values"});
BENCHMARK(ReplaceSizes)->Arg(30)->Arg(1024)->Arg(32 * 1024)->Arg(1024 * 1024)->ArgNames({"bytes"});

BENCHMARK_MAIN();
