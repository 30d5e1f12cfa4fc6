// Loading a large local configuration (links and namespaces), compared with reading the links
// by one pair of position queries per link; and rewriting URLs against the loaded maps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "extension/ExternalGatewayBase.h"
#include "prefs/PrefsManagerWrapper.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser.h"

namespace {

// The path ends in the `link` step, so a suffix such as "[3]" selects the third link within its
// parent. That equals the third link of the file only because WriteConfig puts every link under a
// single hostRedirections element.
constexpr char kLinks[] = "//ZelConfig/redirections/hostRedirections/link";

// Owns the text whose pointer Send hands out. Set it before initLocalConfig runs, and leave it
// alone while a caller may still be reading the reply.
std::string gPathReply;

// Answers one message, the question for the configuration's path, and returns null for every other
// one and for a null record. The reply points into gPathReply, so the release function is set to
// null: the caller has nothing to free.
char const* Send(MessageStruct* record, ReleaseFnPtr* release) {
  if (release != nullptr)
    *release = nullptr;
  if (record != nullptr && record->message != nullptr &&
      std::strcmp(record->message, "GetLocalConfigXmlPath") == 0) {
    return gPathReply.c_str();
  }
  return nullptr;
}

// A configuration of `links` links and `namespaces` namespaces of five
// properties each, pretty-printed; returns its path.
std::string WriteConfig(int links, int namespaces) {
  // Both counts go into the name, so runs of different sizes use different files. Runs with equal
  // counts share one, which each call truncates and writes anew.
  std::string const path = (std::filesystem::temp_directory_path() /
                            ("ondrel-bench-localconfig-" + std::to_string(links) + "-" +
                             std::to_string(namespaces) + ".xml"))
                               .string();
  // The stream's destructor flushes and closes the file on return, so the caller gets the path of
  // a complete file.
  std::ofstream out(path);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZelConfig>\n  <config>\n";
  for (int n = 0; n < namespaces; ++n) {
    out << "    <namespace name=\"ns" << n << "\">\n";
    for (int p = 0; p < 5; ++p) {
      out << "      <property name=\"key" << p << "\">value " << n << "." << p << "</property>\n";
    }
    out << "    </namespace>\n";
  }
  out << "  </config>\n  <redirections>\n    <hostRedirections>\n";
  for (int l = 0; l < links; ++l) {
    out << "      <link><from>http://host" << l << ".example.com</from><to>https://mirror" << l
        << ".example.net</to></link>\n";
  }
  out << "    </hostRedirections>\n";
  out << "  </redirections>\n</ZelConfig>\n";
  return path;
}

struct Host {
  Host() {
    init.sendMessageFnPtr = &Send;
    gateway.registerHost(&init);
    info = {"Bench", "1.0", "b-1", "ZelPrefs_CoreExt", "1.0", "org.example.suite", false};
  }
  // Declared before `gateway`, which was given its address, so it is destroyed after it. A copied
  // Host would still have the first one's address registered.
  InitializationStructure init{};
  ExternalGatewayBase gateway;
  PrefsManagerClientInfo info;
};

void BM_InitLocalConfig(benchmark::State& state) {
  int const links = static_cast<int>(state.range(0));
  int const namespaces = static_cast<int>(state.range(1));
  std::string const path = WriteConfig(links, namespaces);
  gPathReply = "<localConfig><output>" + path + "</output></localConfig>";
  Host host;
  for (auto _ : state) {
    // Built inside the loop so that each iteration loads the file from scratch; constructing and
    // destroying the wrapper is part of the measured time.
    PrefsManagerWrapper wrapper(&host.gateway, host.info);
    if (!wrapper.initLocalConfig()) {
      state.SkipWithError("initLocalConfig failed");
      break;
    }
    if (wrapper.getRedirectionUrl("http://host1.example.com/x") !=
        "https://mirror1.example.net/x") {
      state.SkipWithError("redirection missing");
      break;
    }
    benchmark::DoNotOptimize(wrapper);
  }
  // Only links count as items; the time spent on the namespaces is still in the rate.
  state.SetItemsProcessed(state.iterations() * links);
  std::filesystem::remove(path);
}
BENCHMARK(BM_InitLocalConfig)
    ->Args({1000, 100})
    ->Args({2000, 200})
    ->Args({4000, 400})
    ->Args({10000, 1000})
    ->Args({32000, 3200})  // 3.99 MiB: just below the size bound of the local configuration
    ->Unit(benchmark::kMillisecond);

// The same file's links read by "link[k]/from" and "link[k]/to" for each k.
void BM_PositionQueriesPerLink(benchmark::State& state) {
  int const links = static_cast<int>(state.range(0));
  std::string const path = WriteConfig(links, 0);
  for (auto _ : state) {
    ArvoUtils::XMLParser file;
    benchmark::DoNotOptimize(file.initWithXMLPath(path));
    int count = 0;
    file.getNodeListForXQuery(kLinks, &count);
    int found = 0;
    // XPath positions start at 1, so k runs up to and including `count`. Each k costs two queries:
    // 10,000 links make 20,000.
    for (int k = 1; k <= count; ++k) {
      std::string const link = std::string(kLinks) + "[" + StringUtils::IntToNativeString(k) + "]";
      std::string from;
      std::string to;
      if (file.stringValueForXQuery(link + "/from", from) &&
          file.stringValueForXQuery(link + "/to", to)) {
        ++found;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * links);
  std::filesystem::remove(path);
}
BENCHMARK(BM_PositionQueriesPerLink)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

void BM_GetRedirectionUrl(benchmark::State& state) {
  std::string const path = WriteConfig(10000, 0);
  gPathReply = "<localConfig><output>" + path + "</output></localConfig>";
  Host host;
  PrefsManagerWrapper wrapper(&host.gateway, host.info);
  if (!wrapper.initLocalConfig()) {
    // No return is needed: after SkipWithError the loop below runs zero times, and the file is
    // still removed.
    state.SkipWithError("initLocalConfig failed");
  }
  // One host that WriteConfig wrote (5000 of 0 to 9999) and one it did not, so a hit and a miss
  // are timed together.
  std::string const urls[] = {"http://host5000.example.com/path/to/resource?q=1",
                              "http://unknown.example.org/path?q=1"};
  for (auto _ : state) {
    for (auto const& url : urls) {
      benchmark::DoNotOptimize(wrapper.getRedirectionUrl(url));
    }
  }
  state.SetItemsProcessed(state.iterations() * 2);
  std::filesystem::remove(path);
}
BENCHMARK(BM_GetRedirectionUrl);

}  // namespace

BENCHMARK_MAIN();
