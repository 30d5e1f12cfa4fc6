// RecordingDesktop — what the tests of notify stand on: a private bus with the recording
// notification server (ondrel-test-notification-server), on which the session service can be
// activated (throughService) or is never started, and ondrel-host run against it; the server's
// record of each Notify, and acts on a notification as its user would. Use from the test's
// thread.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/DesktopTestSupport.h"
#include "tests/support/HostTestSupport.h"

namespace ondrel::host::testing {

inline std::string const kHost = std::string(ONDREL_HOST_PROGRAM);

// The tab-separated fields of a line of the server's log.
inline std::vector<std::string> Split(std::string const& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

// The bus, the server and the host's runs; a fixture derives from it.
class RecordingDesktop {
 protected:
  explicit RecordingDesktop(bool throughService) : mThroughService(throughService) {}
  ~RecordingDesktop() {
    mServer.reset();
    mBus.reset();
    // A service the bus started is the bus's child; it leaves with the bus.
    for (std::string const& line : servicePids())
      ::kill(std::atoi(line.c_str()), SIGKILL);
  }

  void startServer(std::string const& capabilities) {
    mServer.reset();
    mBus.reset();
    std::string const services =
        mThroughService ? WriteHostService(mDir, kHost, {"XDG_CONFIG_HOME=" + (mDir / "config")},
                                           "--idle-exit 0")
                        : std::string();
    mBus = std::make_unique<ondrel::testing::PrivateBus>(mDir.path(), services);
    ASSERT_FALSE(mBus->address().empty());
    mServer = std::make_unique<ondrel::testing::TestServer>(mBus->address(), mLog, capabilities);
    ASSERT_TRUE(mServer->ready());
  }
  std::vector<std::string> servicePids() const {
    return ondrel::testing::ReadLines(mDir / "service.pids");
  }
  Env env() const {
    return HostEnv({{"DBUS_SESSION_BUS_ADDRESS", mBus->address()},
                    {"XDG_CONFIG_HOME", mDir / "config"},
                    {"ONDREL_SYSTEM_VERSION", std::nullopt}});
  }
  RunResult host(std::vector<std::string> args) const {
    args.insert(args.begin(), kHost);
    return Run(args, env());
  }
  std::unique_ptr<ChildProcess> start(std::vector<std::string> args) const {
    args.insert(args.begin(), kHost);
    return std::make_unique<ChildProcess>(args, env());
  }
  std::vector<std::string> log() const { return ondrel::testing::ReadLines(mLog); }
  // The fields of the newest Notify line (without "Notify"); waits for the count-th one.
  std::vector<std::string> notified(size_t count = 1) const {
    std::vector<std::string> lines;
    ondrel::testing::WaitUntil([&] {
      lines.clear();
      for (std::string const& line : log()) {
        if (line.rfind("Notify\t", 0) == 0)
          lines.push_back(line.substr(7));
      }
      return lines.size() >= count;
    });
    return lines.size() >= count ? Split(lines[count - 1]) : std::vector<std::string>{};
  }
  size_t notifyCount() const {
    size_t count = 0;
    for (std::string const& line : log())
      count += line.rfind("Notify\t", 0) == 0 ? 1 : 0;
    return count;
  }
  bool closedBy(std::string const& id) const {
    for (std::string const& line : log()) {
      if (line == "Close\t" + id)
        return true;
    }
    return false;
  }
  // Acts on a notification as its user would, through the recording server.
  void act(char const* method, GVariant* parameters) {
    ASSERT_TRUE(ondrel::testing::CallTestServer(mBus->address(), method, parameters));
  }

  bool const mThroughService;
  TempDir mDir;
  std::string mLog = mDir / "server.log";
  std::unique_ptr<ondrel::testing::PrivateBus> mBus;
  std::unique_ptr<ondrel::testing::TestServer> mServer;
};

}  // namespace ondrel::host::testing
