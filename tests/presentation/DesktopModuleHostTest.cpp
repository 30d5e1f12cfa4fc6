// The desktop layer as the built tree ships it: libondrel.so does not link the desktop
// libraries, and the reference host loads them (through libondrel-desktop.so, from the
// library's own folder) only when it takes the older-platform road. The dynamic linker's own
// report (LD_DEBUG=files) tells which files a run loaded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "presentation/GtkThread.h"
#include "tests/support/DesktopRequirement.h"
#include "tests/support/DesktopTestSupport.h"

namespace {

// Runs `command` through the shell and gives its standard output, one element per line. A command
// that fails gives the same empty vector as one that prints nothing, and the exit status is
// dropped, so a caller that needs output has to check for a line it knows must be there.
std::vector<std::string> CommandLines(std::string const& command) {
  // pclose as the deleter closes the pipe and reaps the shell on either return; unique_ptr does
  // not call it for a null pointer.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::string> lines;
  if (!pipe)
    return lines;
  // A line of more than 4095 characters would come back as several elements, since fgets stops at
  // a full buffer.
  char line[4096];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::string s(line);
    // fgets keeps the newline; left in, it would break the exact comparison of the exported
    // symbols below.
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
    // A line ending in "[libxml2.so.2]" gives "libxml2.so.2": the start skips the opening bracket
    // and the length leaves out both. Without a '[' the second search starts at npos and finds
    // nothing either, so the line is skipped.
    std::string::size_type const open = line.find('[');
    std::string::size_type const close = line.find(']', open);
    if (open != std::string::npos && close != std::string::npos) {
      needed.insert(line.substr(open + 1, close - open - 1));
    }
  }
  return needed;
}

TEST(DesktopModulePackaging, OnlyTheModuleLinksTheDesktopLibraries) {
  // Matched against the start of each name, so "libpango" also covers libpangocairo and the
  // version at the end does not matter.
  char const* const desktop[] = {
      "libgtk-3.", "libgdk-3.", "libgdk_pixbuf", "libcairo",      "libpango",
      "libatk",    "libgio-2.", "libglib-2.",    "libgobject-2.", "libgtk-layer-shell"};
  std::set<std::string> const library = Needed(ONDREL_LIBRARY_PATH);
  // Without this check a missing readelf would give an empty set, and the loop below would pass
  // without comparing anything.
  ASSERT_TRUE(library.count("libxml2.so.2")) << "readelf gave no NEEDED entries";
  for (std::string const& name : library) {
    for (char const* prefix : desktop) {
      // rfind with position 0 can match only at the start: it gives 0 for a name with this prefix
      // and npos for one without.
      EXPECT_NE(name.rfind(prefix, 0), 0u) << "libondrel.so needs " << name;
    }
  }
  std::set<std::string> const module = Needed(ONDREL_DESKTOP_MODULE_PATH);
  EXPECT_TRUE(module.count("libgtk-3.so.0"));
  EXPECT_TRUE(module.count("libgtk-layer-shell.so.0")) << "the panel's place on Wayland";
  for (std::string const& name : Needed(ONDREL_HOST_PATH)) {
    EXPECT_NE(name.rfind("libgtk-layer-shell", 0), 0u) << "the host needs " << name;
  }
  EXPECT_TRUE(module.count("libondrel.so.1")) << "the module reaches the library's state";
  // Compared as a whole list, so one symbol too many fails as surely as the missing entry point;
  // --defined-only leaves out the symbols the module merely imports.
  std::vector<std::string> const exported =
      CommandLines(std::string("nm -D --defined-only --format=just-symbols '") +
                   ONDREL_DESKTOP_MODULE_PATH + "'");
  EXPECT_EQ(exported, std::vector<std::string>{"ondrel_desktop_make_controller"});
}

TEST(DesktopModuleHost, TheDesktopLibrariesAreLoadedOnlyOnTheOlderRoad) {
  ONDREL_REQUIRE_DESKTOP(ondrel::internal::GtkThread::Get().available(), "an X display");
  ondrel::testing::TempFolder const folder;
  std::string const& dir = folder.path();
  ondrel::testing::PrivateBus bus(dir);  // a session bus without a notification daemon
  ASSERT_FALSE(bus.address().empty());
  std::string const absent = dir + "/absent-desktop.so";
  // The linker's report follows the path with " [", so this matches the complete file name and not
  // the beginning of a longer one.
  std::string const loaded = std::string("file=") + ONDREL_DESKTOP_MODULE_PATH + " [";
  // One run of the host per case. The third takes the older road with a module path that names no
  // file: nothing is loaded, the log says so, and the host must still end with status 0.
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
    // What a case does not set is removed from the host's environment, so that a value in the
    // tester's own shell cannot choose the road. The first case removes both variables, the second
    // only the module's path, the third none.
    for (char const* name : {"ONDREL_SYSTEM_VERSION", "ONDREL_DESKTOP_MODULE"}) {
      bool given = false;
      for (auto const& [set, value] : c.env)
        given = given || set == name;
      if (!given)
        unset.emplace_back(name);
    }
    ondrel::testing::HostRun const run =
        ondrel::testing::RunHost({ONDREL_HOST_PATH, "--verbose", "--terminal", "notify", "--title",
                                  "Update", "--message", "Ready"},
                                 env, unset);
    // The linker writes its LD_DEBUG report to standard error, hence both streams are searched
    // together.
    std::string const log = run.out + run.err;
    EXPECT_EQ(run.status, 0) << c.what << "\n" << log;
    EXPECT_NE(log.find("ShowTrayNotification"), std::string::npos) << c.what;
    // An equality, so it checks both ways: the module must appear when expected and must be absent
    // otherwise.
    EXPECT_EQ(log.find(loaded) != std::string::npos, c.desktopLoaded) << c.what << "\n" << log;
    EXPECT_EQ(log.find("file=libgtk-3.so.0") != std::string::npos, c.desktopLoaded)
        << c.what << "\n"
        << log;
    // A loaded module does not yet prove that a controller came of it, and the exit status does
    // not tell, as the missing-module case also expects 0.
    if (c.desktopLoaded) {
      EXPECT_EQ(log.find("no notification controller"), std::string::npos) << c.what << log;
      EXPECT_EQ(log.find("view style"), std::string::npos) << c.what << log;
    }
    if (!c.logLine.empty()) {
      EXPECT_NE(log.find(c.logLine), std::string::npos) << c.what << "\n" << log;
    }
  }
}

// Runs a program found on PATH, without a shell, waits for its end and returns its standard
// output. If it cannot be started, `out` stays null and the result is empty, which the polling
// callers take as "not yet".
std::string Program(std::vector<std::string> const& args) {
  // The pointers borrow the strings of `args`, which outlive the call; the closing null marks the
  // end of the list.
  std::vector<char*> argv;
  for (std::string const& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  gchar* out = nullptr;
  g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr,
               nullptr, nullptr);
  std::string text = out != nullptr ? out : "";
  g_free(out);
  return text;
}

// The value of `key` in xdotool's --shell output ("X=12\nY=34\n...").
int ShellValue(std::string const& text, std::string const& key) {
  // With "X=12\nY=34\n" and key "Y", atoi starts after "Y=" and gives 34; for "X" it stops at the
  // newline and gives 12. A missing key gives -1.
  std::string::size_type const at = text.find(key + "=");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size() + 1);
}

TEST(DesktopModuleHost, ThePanelOfTheModuleReportsItsClickToTheWaitingHost) {
  ONDREL_REQUIRE_DESKTOP(ondrel::internal::GtkThread::Get().available(), "an X display");
  ondrel::testing::TempFolder const folder;
  std::string const& dir = folder.path();
  ondrel::testing::PrivateBus bus(dir);  // no notification daemon: the panel shows it
  ASSERT_FALSE(bus.address().empty());
  std::vector<std::string> const args = {
      ONDREL_HOST_PATH, "notify",    "--title", "Update", "--message", "Ready", "--on-click",
      "PanelClicked",   "--context", "ctx-7",   "--wait", "--timeout", "60"};
  std::vector<char*> argv;
  for (std::string const& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  gchar** envp = ondrel::testing::Environment({{"ONDREL_SYSTEM_VERSION", "10.7.0"},
                                               {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                               {"XDG_CONFIG_HOME", dir + "/config"},
                                               {"ONDREL_RESOURCE_DIR", ""}},
                                              {"ONDREL_DESKTOP_MODULE"});
  GPid pid = 0;
  int out = -1;
  // DO_NOT_REAP_CHILD leaves the host for this test to wait for; otherwise GLib would detach it
  // and its exit status would be lost.
  bool const spawned =
      g_spawn_async_with_pipes(nullptr, argv.data(), envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                               nullptr, &pid, nullptr, &out, nullptr, nullptr);
  g_strfreev(envp);
  ASSERT_TRUE(spawned);
  // A failed ASSERT returns from the test at once, so the cleanup sits in a destructor: it ends
  // and reaps a host that is still running and closes the pipe on every path.
  struct Reaper {
    GPid pid;
    int out;
    int status = -1;
    bool reaped = false;
    ~Reaper() {
      if (!reaped) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
      }
      close(out);
    }
  } child{pid, out};

  std::string window;
  // Searching by the host's pid keeps a panel of the same name in another process from matching.
  ASSERT_TRUE(ondrel::testing::WaitUntil([&] {
    window = Program({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name",
                      "^Notification$"});
    return !window.empty();
  })) << "no panel";
  // xdotool prints one window id per line; the first is used.
  window = window.substr(0, window.find('\n'));
  std::string const geometry = Program({"xdotool", "getwindowgeometry", "--shell", window});
  int const x = ShellValue(geometry, "X");
  int const y = ShellValue(geometry, "Y");
  int const height = ShellValue(geometry, "HEIGHT");
  ASSERT_GE(x, 0) << geometry;
  // 150 pixels in and 8 above the lower edge is on the panel's body, away from the close button at
  // its top. With X=970, Y=10 and HEIGHT=60 the click goes to 1120,62.
  std::string const px = std::to_string(x + 150);
  std::string const py = std::to_string(y + height - 8);
  Program({"xdotool", "mousemove", px, py});
  // The click lands wherever the pointer is, so its arrival is awaited first. The space at the end
  // of the prefix keeps "y:62" from matching "y:620".
  ASSERT_TRUE(ondrel::testing::WaitUntil([&] {
    return Program({"xdotool", "getmouselocation"}).rfind("x:" + px + " y:" + py + " ", 0) == 0;
  }));
  Program({"xdotool", "click", "1"});

  std::string printed;
  char buffer[512];
  // Reads until the host closes its output. Draining the pipe before waitpid matters: a host
  // blocked on a full pipe would never exit.
  for (ssize_t n; (n = read(out, buffer, sizeof buffer)) > 0;)
    printed.append(buffer, n);
  waitpid(pid, &child.status, 0);
  // From here on the pid may belong to another process, so the destructor must not signal it.
  child.reaped = true;
  // Leaves the corner where panels appear, so that the next one does not open under the pointer.
  Program({"xdotool", "mousemove", "0", "0"});
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << printed;
  EXPECT_NE(printed.find("command: PanelClicked\ncontext: ctx-7\n"), std::string::npos) << printed;
}

}  // namespace
