// The shared library as a host sees it: what it exports, and the entry points through dlopen.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "extension/HostInterface.h"
#include "tests/support/TestHost.h"

namespace {

using ondrel::testing::IncomingRecord;
using ondrel::testing::TestHost;

// Runs nm on the built library and returns one entry per exported symbol. A pipe that can't be
// opened gives an empty list, and so does an nm that prints nothing, so a caller that looks for
// unwanted names must first check that the list is not empty.
std::vector<std::string> DynamicSymbols(bool demangle) {
  // The quotes keep a library path with spaces together as one argument of the shell.
  std::string const command = std::string("nm -D --defined-only ") + (demangle ? "-C " : "") +
                              "--format=just-symbols '" + ONDREL_LIBRARY_PATH + "'";
  // pclose is the deleter, so the pipe is closed on every return. unique_ptr does not call it for
  // a null pointer.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::string> symbols;
  if (!pipe)
    return symbols;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
      s.pop_back();
    if (!s.empty())
      symbols.push_back(s);
  }
  return symbols;
}

TEST(Library, ExportsThePlainEntryPointsAndGlobals) {
  auto const raw = DynamicSymbols(false);
  // Whole raw names are compared, so a symbol exported with C++ mangling does not count as its
  // plain name.
  std::set<std::string> const names(raw.begin(), raw.end());
  for (char const* name :
       {"initialize", "processMessage", "finalize", "kModuleName", "kLogMessageFnPtr"}) {
    EXPECT_TRUE(names.count(name)) << name << " is not exported under its plain name";
  }
}

TEST(Library, ExportsNothingOfItsDependenciesOrInternals) {
  auto const symbols = DynamicSymbols(true);
  // Without this check an empty list would pass the loop below without testing anything.
  ASSERT_FALSE(symbols.empty());
  char const* const forbidden[] = {
      "xml",  "boost::", "inflate",  "deflate", "utf8proc",  "uuid_",   "plist_",
      "gtk_", "g_",      "ondrel::", "std::",   "__gnu_cxx", "sqlite3", "(anonymous namespace)"};
  for (auto const& s : symbols) {
    for (char const* prefix : forbidden) {
      // rfind with position 0 can match just at the start of the name, so a result of 0 means that
      // the symbol begins with the prefix. A "g_" further inside a name is no hit.
      EXPECT_NE(s.rfind(prefix, 0), 0u) << "unexpected export: " << s;
    }
  }
}

template <typename Fn>
Fn Resolve(void* library, char const* name) {
  // dlsym returns null for an unknown name, and the cast keeps it null, so the caller can test the
  // result.
  return reinterpret_cast<Fn>(dlsym(library, name));
}

TEST(Library, DrivenThroughDlopen) {
  // RTLD_NOW makes an unresolved symbol fail here and not at the first call. RTLD_LOCAL keeps the
  // library's names out of the global scope, so the test reaches them through dlsym.
  void* library = dlopen(ONDREL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto init = Resolve<bool (*)(char const*, InitializationStructure*)>(library, "initialize");
  auto process = Resolve<char const* (*)(MessageStruct*, ReleaseFnPtr*)>(library, "processMessage");
  auto fin = Resolve<bool (*)(char const*)>(library, "finalize");
  // For a variable dlsym gives its address. kModuleName is itself a pointer, hence the extra level
  // and the dereference below.
  auto moduleName = Resolve<char const**>(library, "kModuleName");
  ASSERT_TRUE(init && process && fin && moduleName);
  EXPECT_STREQ(*moduleName, "Ondrel");

  // The library keeps the host's log callback after init, so the host has to live until the
  // library is closed.
  TestHost host;
  InitializationStructure record = host.Record();
  EXPECT_TRUE(init("<CommandLineArguments><appletID>x</appletID></CommandLineArguments>", &record));
  IncomingRecord in("NoSuchCommand", "");
  ReleaseFnPtr release = reinterpret_cast<ReleaseFnPtr>(1);
  EXPECT_STREQ(process(in.get(), &release), "");
  EXPECT_EQ(release, nullptr);
  // initialize logs as well, so the warning is searched for among all lines instead of at a fixed
  // place.
  bool warned = false;
  for (auto const& line : host.Logs()) {
    warned |= line.format == "MethodNotFound" &&
              line.extra == "WARN: NoSuchCommand message is not defined";
  }
  EXPECT_TRUE(warned);
  EXPECT_FALSE(fin("bye"));
  EXPECT_TRUE(host.HasLogLine("Finalize called: bye"));
  dlclose(library);
}

}  // namespace
