// The instance registry's creating and removing operations, and the resource folder.
#include "extension/ProcessMessageManager.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"

// An ID already in the registry gives its instance whatever `create` says. An unknown one gives
// null without `create`, and also when createInstance gives null; the registry is then unchanged.
ProcessMessageManager* ProcessMessageManager::getInstance(std::string const& instanceID,
                                                          bool create) {
  if (auto it = mInstances.find(instanceID); it != mInstances.end())
    return it->second;
  if (!create)
    return nullptr;
  ProcessMessageManager* created = GetMessageManager()->createInstance();
  if (created == nullptr)
    return nullptr;
  std::string name = instanceID;
  if (name.empty())
    StringUtils::GUIDString(name);
  // Reached only when GUIDString left the name empty; the number of registered instances then
  // serves as the name.
  if (name.empty())
    name = StringUtils::IntToNativeString(static_cast<int>(mInstances.size()));
  mInstances[name] = created;
  // The instance keeps its own registry key: removeInstance(manager) looks it up by this name, and
  // sendMessage puts it in sourceInstanceID.
  created->mAppletInstanceID = name;
  return created;
}

bool ProcessMessageManager::removeInstance(std::string const& instanceID) {
  auto it = mInstances.find(instanceID);
  if (it == mInstances.end())
    return false;
  // The registry owns its instances. The delete goes first because erase invalidates `it`.
  delete it->second;
  mInstances.erase(it);
  return true;
}

bool ProcessMessageManager::removeInstance(ProcessMessageManager* manager) {
  if (manager == nullptr)
    return false;
  // The name is copied first: the manager is deleted on the way.
  std::string const name = manager->mAppletInstanceID;
  return removeInstance(name);
}

std::string ProcessMessageManager::getResourceDir() const {
  std::string folderName;
  ArvoUtils::FileUtils::GetFileNameFromPath(mAppletDIR, folderName, nullptr);
  // Without the trim, a folder name "Foo/" would give "Foo/UI.bundle" instead of "FooUI.bundle".
  folderName = StringUtils::Trim(folderName, "/\\");
  std::string candidate = mAppletDIR;
  ArvoUtils::FileUtils::AppendPath(candidate, folderName + "UI.bundle/Contents/Resources", nullptr);
  if (ArvoUtils::FileUtils::PathExists(candidate, nullptr))
    return candidate;
  // Returned without a check that it exists.
  std::string fallback = mAppletDIR;
  ArvoUtils::FileUtils::AppendPath(fallback, "resource", nullptr);
  return fallback;
}
