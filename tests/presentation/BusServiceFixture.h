// BusServiceFixture — the fixture of the tests of a notification client on a bus
// (DesktopNotificationService, PortalNotificationService): a private bus, the client made on a
// loop thread of its own (so that its signals, and its clicks, are dispatched there), the test
// server as the daemon or the portal once the test starts it, its log, and calls of the server's
// control interface.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/DesktopTestSupport.h"

namespace ondrel::testing {

template <typename Service>
class BusServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    mDir = mFolder.path();
    mBus = std::make_unique<PrivateBus>(mDir);
    ASSERT_FALSE(mBus->address().empty());
    mLog = mDir + "/server.log";
    mLoop.run([&] { mService = Service::connectAddress(mBus->address()); });
    ASSERT_TRUE(mService->connected());
  }
  void TearDown() override {
    mLoop.run([&] { mService.reset(); });
    mServer.reset();
    mBus.reset();
  }
  void startServer(TestServer::Serves serves, std::string const& capabilities = "") {
    mServer = std::make_unique<TestServer>(mBus->address(), mLog, capabilities, serves);
    ASSERT_TRUE(mServer->ready());
  }
  std::vector<std::string> log() { return ReadLines(mLog); }
  bool logHas(size_t lines) {
    return WaitUntil([&] { return log().size() >= lines; });
  }
  // Calls the test server's control interface at `destination` (the service's name, or a
  // server's unique name), as a user's click or another client of the bus would.
  void control(std::string const& destination, char const* method, GVariant* parameters,
               char const* path = kTestServerPath, char const* interface = kTestServerInterface) {
    ASSERT_TRUE(CallTestServer(mBus->address(), method, parameters, destination, path, interface))
        << method;
  }

  TempFolder mFolder;
  std::string mDir;
  std::string mLog;
  std::unique_ptr<PrivateBus> mBus;
  std::unique_ptr<TestServer> mServer;
  LoopThread mLoop;
  std::unique_ptr<Service> mService;
};

}  // namespace ondrel::testing
