// The reference host on the older-platform road: the extension shows its own panel (no
// notification daemon on the bus), the host finalizes and unloads the library while the panel
// is up and the notification thread runs, and the process ends cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presentation/GtkThread.h"
#include "tests/support/DesktopRequirement.h"
#include "tests/support/DesktopTestSupport.h"

namespace {

TEST(HostUnloadTest, UnloadingWithAPanelUpEndsCleanly) {
  ONDREL_REQUIRE_DESKTOP(ondrel::internal::GtkThread::Get().available(), "an X display");
  ondrel::testing::TempFolder const folder;
  std::string const& dir = folder.path();
  ondrel::testing::PrivateBus bus(dir);  // a session bus without a notification daemon
  ASSERT_FALSE(bus.address().empty());
  ondrel::testing::HostRun const run = ondrel::testing::RunHost(
      {ONDREL_HOST_PATH, "--verbose", "notify", "--title", "Update", "--message", "Ready"},
      {{"ONDREL_SYSTEM_VERSION", "10.7.0"},
       {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
       {"XDG_CONFIG_HOME", dir + "/config"},
       {"ONDREL_RESOURCE_DIR", ""}},
      {});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string const log = run.out + run.err;
  EXPECT_NE(log.find("ShowTrayNotification"), std::string::npos) << log;
  EXPECT_NE(log.find("Finalize called"), std::string::npos) << log;
  // The older road had a controller and a loadable style, so the panel was up at unload.
  EXPECT_EQ(log.find("no notification controller"), std::string::npos) << log;
  EXPECT_EQ(log.find("not configured"), std::string::npos) << log;
  EXPECT_EQ(log.find("view style"), std::string::npos) << log;
}

}  // namespace
