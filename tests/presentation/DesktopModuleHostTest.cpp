// The desktop layer as the built tree ships it: libondrel.so does not link the desktop
// libraries, and the reference host loads them (through libondrel-desktop.so, from the
// library's own folder) only when it takes the older-platform road. The dynamic linker's own
// report (LD_DEBUG=files) tells which files a run loaded.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "presentation/GtkThread.h"
#include "tests/presentation/DesktopTestSupport.h"

namespace {

std::vector<std::string> CommandLines(std::string const& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::string> lines;
  if (!pipe)
    return lines;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
      s.pop_back();
    lines.push_back(s);
  }
  return lines;
}

// The NEEDED entries of a shared object.
std::set<std::string> Needed(std::string const& path) {
  std::set<std::string> needed;
  for (std::string const& line : CommandLines("readelf -d '" + path + "'")) {
    if (line.find("(NEEDED)") == std::string::npos)
      continue;
    std::string::size_type const open = line.find('[');
    std::string::size_type const close = line.find(']', open);
    if (open != std::string::npos && close != std::string::npos) {
      needed.insert(line.substr(open + 1, close - open - 1));
    }
  }
  return needed;
}

TEST(DesktopModulePackaging, OnlyTheModuleLinksTheDesktopLibraries) {
  char const* const desktop[] = {"libgtk-3.", "libgdk-3.",  "libgdk_pixbuf",
                                 "libcairo",  "libpango",   "libatk",
                                 "libgio-2.", "libglib-2.", "libgobject-2."};
  std::set<std::string> const library = Needed(ONDREL_LIBRARY_PATH);
  ASSERT_TRUE(library.count("libxml2.so.2")) << "readelf gave no NEEDED entries";
  for (std::string const& name : library) {
    for (char const* prefix : desktop) {
      EXPECT_NE(name.rfind(prefix, 0), 0u) << "libondrel.so needs " << name;
    }
  }
  std::set<std::string> const module = Needed(ONDREL_DESKTOP_MODULE_PATH);
  EXPECT_TRUE(module.count("libgtk-3.so.0"));
  EXPECT_TRUE(module.count("libondrel.so.1")) << "the module reaches the library's state";
  std::vector<std::string> const exported =
      CommandLines(std::string("nm -D --defined-only --format=just-symbols '") +
                   ONDREL_DESKTOP_MODULE_PATH + "'");
  EXPECT_EQ(exported, std::vector<std::string>{"ondrel_desktop_make_controller"});
}

struct HostRun {
  int status = -1;
  std::string out;
  std::string err;
};

HostRun RunHost(std::vector<std::string> const& args,
                std::vector<std::pair<std::string, std::string>> const& set,
                std::vector<std::string> const& unset) {
  std::vector<char*> argv;
  for (std::string const& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  gchar** envp = g_get_environ();
  for (auto const& [name, value] : set)
    envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
  for (std::string const& name : unset)
    envp = g_environ_unsetenv(envp, name.c_str());
  HostRun run;
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait = -1;
  if (g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &wait,
                   nullptr)) {
    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
  }
  run.out = out != nullptr ? out : "";
  run.err = err != nullptr ? err : "";
  g_free(out);
  g_free(err);
  g_strfreev(envp);
  return run;
}

TEST(DesktopModuleHost, TheDesktopLibrariesAreLoadedOnlyOnTheOlderRoad) {
  if (!ondrel::internal::GtkThread::Get().available()) {
    GTEST_SKIP() << "no display";
  }
  std::string const dir = ondrel::testing::MakeTempDir();
  ondrel::testing::PrivateBus bus(dir);  // a session bus without a notification daemon
  ASSERT_FALSE(bus.address().empty());
  std::string const absent = dir + "/absent-desktop.so";
  std::string const loaded = std::string("file=") + ONDREL_DESKTOP_MODULE_PATH + " [";
  struct Case {
    char const* what;
    std::vector<std::pair<std::string, std::string>> env;
    bool desktopLoaded;
    std::string logLine;  // expected in the verbose log; empty: none
  } const cases[] = {
      {"notification-centre road", {}, false, ""},
      {"older road", {{"ONDREL_SYSTEM_VERSION", "10.7.0"}}, true, ""},
      {"older road, module missing",
       {{"ONDREL_SYSTEM_VERSION", "10.7.0"}, {"ONDREL_DESKTOP_MODULE", absent}},
       false,
       "desktop module " + absent + " not loaded"},
  };
  for (auto const& c : cases) {
    std::vector<std::pair<std::string, std::string>> env = {
        {"LD_DEBUG", "files"},
        {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
        {"XDG_CONFIG_HOME", dir + "/config"},
        {"ONDREL_RESOURCE_DIR", ""}};
    env.insert(env.end(), c.env.begin(), c.env.end());
    std::vector<std::string> unset;
    for (char const* name : {"ONDREL_SYSTEM_VERSION", "ONDREL_DESKTOP_MODULE"}) {
      bool given = false;
      for (auto const& [set, value] : c.env)
        given = given || set == name;
      if (!given)
        unset.emplace_back(name);
    }
    HostRun const run = RunHost({ONDREL_HOST_PATH, "--verbose", "--terminal", "notify", "--title",
                                 "Update", "--message", "Ready"},
                                env, unset);
    std::string const log = run.out + run.err;
    EXPECT_EQ(run.status, 0) << c.what << "\n" << log;
    EXPECT_NE(log.find("ShowTrayNotification"), std::string::npos) << c.what;
    EXPECT_EQ(log.find(loaded) != std::string::npos, c.desktopLoaded) << c.what << "\n" << log;
    EXPECT_EQ(log.find("file=libgtk-3.so.0") != std::string::npos, c.desktopLoaded)
        << c.what << "\n"
        << log;
    if (c.desktopLoaded) {
      EXPECT_EQ(log.find("no notification controller"), std::string::npos) << c.what << log;
      EXPECT_EQ(log.find("view style"), std::string::npos) << c.what << log;
    }
    if (!c.logLine.empty()) {
      EXPECT_NE(log.find(c.logLine), std::string::npos) << c.what << "\n" << log;
    }
  }
}

}  // namespace
