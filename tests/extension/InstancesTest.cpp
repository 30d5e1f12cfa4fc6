// The instance registry's creating and removing operations, and the resource folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "extension/ProcessMessageManager.h"
#include "tests/extension/TestManager.h"
#include "tests/support/TempFolder.h"

namespace {

using ondrel::testing::TestManager;

// getInstance with true asks for a missing instance to be created. Here createInstance yields
// null, and that null must not be stored, or the registry would hold an entry without an object.
TEST(Instances, TheNotificationManagerMakesNoInstances) {
  EXPECT_EQ(GetMessageManager()->createInstance(), nullptr);
  EXPECT_EQ(ProcessMessageManager::getInstance("a", true), nullptr);
  EXPECT_EQ(ProcessMessageManager::getInstance("", true), nullptr);
  EXPECT_TRUE(ProcessMessageManager::mInstances.empty());
}

TEST(Instances, RemoveByNameAndByPointer) {
  // The managers set these flags from their destructors. They live outside the objects, so they
  // can be read after the deletion.
  bool destroyedA = false, destroyedB = false;
  // Both come from new, because removeInstance destroys what it takes out of the registry.
  auto* a = new TestManager(&destroyedA);
  auto* b = new TestManager(&destroyedB);
  a->mAppletInstanceID = "a";
  b->mAppletInstanceID = "b";
  ProcessMessageManager::mInstances["a"] = a;
  ProcessMessageManager::mInstances["b"] = b;
  EXPECT_EQ(ProcessMessageManager::getInstance("a", true), a);  // found: nothing created

  EXPECT_TRUE(ProcessMessageManager::removeInstance("a"));
  EXPECT_TRUE(destroyedA);
  // The entry is gone after the first removal, so repeating it returns false and destroys nothing
  // twice.
  EXPECT_FALSE(ProcessMessageManager::removeInstance("a"));
  // The cast selects the overload that takes a manager. A null manager is refused with false.
  EXPECT_FALSE(ProcessMessageManager::removeInstance(static_cast<ProcessMessageManager*>(nullptr)));
  EXPECT_TRUE(ProcessMessageManager::removeInstance(b));
  EXPECT_TRUE(destroyedB);
  EXPECT_TRUE(ProcessMessageManager::mInstances.empty());

  // This one lives on the stack, so removeInstance must leave it alone when its ID is not
  // registered; deleting it would be undefined behaviour.
  TestManager unregistered;
  unregistered.mAppletInstanceID = "nobody";
  EXPECT_FALSE(ProcessMessageManager::removeInstance(&unregistered));
}

class ResourceDir : public ::testing::Test {
 protected:
  ondrel::testing::TempFolder folder_;
  // It is initialized from folder_ and therefore has to be declared after it.
  std::string const root_ = folder_.path();
};

TEST_F(ResourceDir, BundleFolderWhenItExistsElseResource) {
  TestManager m;
  m.mAppletDIR = root_ + "/Ext";
  // Nothing exists below root_ yet. The "resource" path is the fallback and is returned without
  // requiring the folder to be there.
  EXPECT_EQ(m.getResourceDir(), root_ + "/Ext/resource");
  // The bundle's name is the last part of the folder plus "UI.bundle", so "Ext" leads to
  // ExtUI.bundle.
  std::filesystem::create_directories(root_ + "/Ext/ExtUI.bundle/Contents/Resources");
  EXPECT_EQ(m.getResourceDir(), root_ + "/Ext/ExtUI.bundle/Contents/Resources");

  // A trailing "/" leaves the folder's name empty.
  m.mAppletDIR = root_ + "/Ext/";
  // With an empty name the lookup is for plain "UI.bundle", so the existing ExtUI.bundle is passed
  // over. The fallback path still has no doubled slash.
  EXPECT_EQ(m.getResourceDir(), root_ + "/Ext/resource");
  std::filesystem::create_directories(root_ + "/Ext/UI.bundle/Contents/Resources");
  EXPECT_EQ(m.getResourceDir(), root_ + "/Ext/UI.bundle/Contents/Resources");

  // An empty folder gives an empty result, not a path starting at "/resource".
  m.mAppletDIR = "";
  EXPECT_EQ(m.getResourceDir(), "");
}

}  // namespace
