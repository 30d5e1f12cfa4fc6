// The platform-version helpers: the setting, its parsing and the comparison.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <string>

#include "presentation/GSProcessInfoAdditions.h"

namespace {

class PlatformVersion : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("ONDREL_SYSTEM_VERSION"); }
};

TEST_F(PlatformVersion, SettingIsReadAsThreeNumbers) {
  struct Case {
    char const* setting;  // null: unset
    char const* version;
  } const cases[] = {
      {nullptr, "10.8.0"},  {"", "10.8.0"},
      {"10.7.5", "10.7.5"}, {"10.7", "10.7.0"},
      {"11", "11.0.0"},     {"10.6.8.2", "10.6.8"},
      {"10.x.3", "10.0.3"}, {"10.9beta.1", "10.9.1"},
      {"garbage", "0.0.0"}, {"99999999999.1.1", "2147483647.1.1"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "<unset>");
    if (c.setting) {
      setenv("ONDREL_SYSTEM_VERSION", c.setting, 1);
    } else {
      unsetenv("ONDREL_SYSTEM_VERSION");
    }
    EXPECT_EQ(GSProcessInfoAdditions::systemVersion(), c.version);
  }
}

TEST_F(PlatformVersion, ComparesNumericallyAsFarAsTheGivenVersionGoes) {
  struct Case {
    char const* platform;
    char const* given;
    int result;
  } const cases[] = {
      {"10.7.5", "10.8", -1}, {"10.8.0", "10.8", 0},     {"10.8.4", "10.8", 0},
      {"10.9.0", "10.8", 1},  {"10.10.0", "10.6", 1},    {"10.5.8", "10.5", 0},
      {"10.6.0", "10.5", 1},  {"10.8.0", "10.8.1", -1},  {"10.8.2", "10.8.1", 1},
      {"10.8.0", "", 1},      {"10.8.0", "10.8.0.0", 0}, {"10.8.0", "10.8.0.1", -1},
      {"10.8.0", "x.8", 1},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.platform) + " vs " + c.given);
    setenv("ONDREL_SYSTEM_VERSION", c.platform, 1);
    EXPECT_EQ(GSProcessInfoAdditions::compareWithSystemVersion(c.given), c.result);
  }
}

TEST(CpuType, IsTheMachineThatUnameReports) {
  struct utsname names {};
  ASSERT_EQ(uname(&names), 0);
  EXPECT_EQ(GSProcessInfoAdditions::cpuType(), names.machine);
  EXPECT_NE(GSProcessInfoAdditions::cpuType(), "Unknown");
}

}  // namespace
