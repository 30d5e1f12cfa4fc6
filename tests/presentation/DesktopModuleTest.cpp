// Loading the desktop layer as a module: what a missing or broken module gives, and that a
// loaded module's entry point makes the controllers, receives the caller's context and is loaded
// once.
#include "presentation/DesktopModule.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "extension/HostInterface.h"
#include "tests/support/DesktopTestSupport.h"
#include "tests/support/TestHost.h"

namespace {

using ondrel::internal::DesktopModule;
using ondrel::testing::TestHost;

// Sends the library's log messages to host_, whose record the tests then count. The log pointer is
// a global: TearDown clears it while host_ still exists, so nothing logs into a destroyed host
// afterwards.
class DesktopModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { kLogMessageFnPtr = host_.Record().logMessageFnPtr; }
  void TearDown() override { kLogMessageFnPtr = nullptr; }

  // Compares only the start of each line, so the loader's own error text after "not loaded: " need
  // not be known.
  int LinesStartingWith(std::string const& prefix) const {
    int count = 0;
    for (auto const& line : host_.Logs()) {
      count += line.text.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
  }

  TestHost host_;
};

template <typename Fn>
Fn FakeSymbol(char const* name) {
  // RTLD_NOLOAD gives a handle only when the module is already in the process. The lookup thus
  // sees the very copy that DesktopModule loaded, with its counters, and gives null instead of
  // loading one itself.
  void* handle = dlopen(FAKE_DESKTOP_MODULE, RTLD_NOW | RTLD_NOLOAD);
  return handle != nullptr ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
}

TEST_F(DesktopModuleTest, AModuleThatCannotMakeControllersGivesNoneAndSaysSoOnce) {
  ondrel::testing::TempFolder const folder;
  std::string const& dir = folder.path();
  ondrel::testing::WriteFile(dir + "/text.so", "not a shared object\n");
  struct Case {
    char const* what;
    std::string path;
    std::string logPrefix;
  } const cases[] = {
      {"missing", dir + "/absent.so", "desktop module " + dir + "/absent.so not loaded: "},
      {"not a shared object", dir + "/text.so", "desktop module " + dir + "/text.so not loaded: "},
      {"no entry point", FAKE_DESKTOP_MODULE_WITHOUT_ENTRY,
       std::string("desktop module ") + FAKE_DESKTOP_MODULE_WITHOUT_ENTRY +
           " has no entry point ondrel_desktop_make_controller"},
  };
  for (auto const& c : cases) {
    // Both calls go to one object: the second must give null again without another log line. Each
    // prefix holds the case's own path, so lines of earlier cases are not counted.
    DesktopModule module(c.path);
    EXPECT_EQ(module.makeController({}), nullptr) << c.what;
    EXPECT_EQ(module.makeController({}), nullptr) << c.what;
    EXPECT_EQ(LinesStartingWith(c.logPrefix), 1) << c.what << ": one attempt, one line";
  }
}

TEST_F(DesktopModuleTest, ControllersComeFromTheEntryPointWhichGetsTheContext) {
  DesktopModule module(FAKE_DESKTOP_MODULE);
  NotificationControllerContext context;
  // Handed over as a function; the fake module reports the folder it got, which shows that the
  // context crossed the module's boundary.
  context.resourceFolder = [] { return std::string("/opt/ext/resource"); };
  std::unique_ptr<NotificationController> first = module.makeController(context);
  ASSERT_NE(first, nullptr);
  // These lookups have to come after makeController, which is what loads the module.
  auto const resourceFolder = FakeSymbol<char const* (*)()>("fake_desktop_module_resource_folder");
  auto const made = FakeSymbol<int (*)()>("fake_desktop_module_made");
  auto const destroyed = FakeSymbol<int (*)()>("fake_desktop_module_destroyed");
  ASSERT_TRUE(resourceFolder && made && destroyed);
  EXPECT_STREQ(resourceFolder(), "/opt/ext/resource");
  // Calls reach the module's controller.
  EXPECT_TRUE(first->initWithName("Plenora", 2, "TrayNotificationView"));
  EXPECT_FALSE(first->initWithName("Plenora", 2, "NoSuchStyle"));

  std::unique_ptr<NotificationController> second = module.makeController(context);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(made(), 2) << "one controller per call";
  // Read just before the reset, so the difference of 1 belongs to `first` alone; `second` is still
  // alive.
  int const before = destroyed();
  first.reset();
  EXPECT_EQ(destroyed(), before + 1) << "the caller owns what the module made";
  // Two controllers were made by now, yet the module was loaded by the first call only.
  EXPECT_EQ(LinesStartingWith("desktop module " + std::string(FAKE_DESKTOP_MODULE) + " loaded"), 1);
}

TEST_F(DesktopModuleTest, TheOverrideNamesTheModule) {
  setenv(DesktopModule::kPathVariable, "/opt/elsewhere/desktop.so", 1);
  EXPECT_EQ(DesktopModule::defaultPath(), "/opt/elsewhere/desktop.so");
  setenv(DesktopModule::kPathVariable, "", 1);
  // Read while the variable is set but empty, then compared with a second reading once it is
  // removed.
  std::string const beside = DesktopModule::defaultPath();
  unsetenv(DesktopModule::kPathVariable);
  EXPECT_EQ(beside, DesktopModule::defaultPath()) << "empty counts as unset";
  std::string const suffix =
      std::string("/") + DesktopModule::kFolderName + "/" + DesktopModule::kFileName;
  // Guards the subtraction below, which is unsigned and would wrap for a shorter path, and
  // requires a folder in front of the suffix.
  ASSERT_GT(beside.size(), suffix.size());
  EXPECT_EQ(beside.substr(beside.size() - suffix.size()), suffix);
}

}  // namespace
