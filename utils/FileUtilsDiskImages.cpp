// Disk images: attached read-only through a loop device with mount(8), found again through
// losetup's JSON listing and the mount table, detached with umount(8). An image may back
// several loop devices; together they stand for the one attached image.
#include <nlohmann/json.hpp>

#include "utils/FileUtils.h"
#include "utils/FileUtilsInternal.h"
#include "utils/UtilityLog.h"

namespace ondrel::internal {

bool LoopDevicesOfImage(const std::string& json, const std::string& imagePath,
                        std::vector<std::string>& devices) {
  nlohmann::json const document = nlohmann::json::parse(json, nullptr, false);
  if (document.is_discarded() || !document.is_object())
    return false;
  auto const list = document.find("loopdevices");
  if (list == document.end() || !list->is_array())
    return false;
  std::string const wanted = StandardizePath(imagePath);
  for (auto const& device : *list) {
    if (!device.is_object())
      continue;
    auto const file = device.find("back-file");
    auto const name = device.find("name");
    if (file == device.end() || !file->is_string() || name == device.end() || !name->is_string()) {
      continue;
    }
    if (StandardizePath(file->get<std::string>()) == wanted) {
      devices.push_back(name->get<std::string>());
    }
  }
  return true;
}

}  // namespace ondrel::internal

namespace ArvoUtils {

using ondrel::internal::SettingOr;
using ondrel::internal::UtilityLog;

bool FileUtils::MountDmgAtPath(const std::string& imagePath, std::string& mountPoint,
                               std::string& mountedAt, bool, bool& mountedNow, void* logger) {
  std::string const mountTool = SettingOr("ONDREL_MOUNT_TOOL", "/usr/bin/mount");
  // ro, nosuid and nodev: an image is outside data, never a way to bring in set-user-id
  // programs or device nodes. x-gvfs-hide keeps it out of the desktop's volume list.
  if (ondrel::internal::RunTool(
          {mountTool, "-o", "loop,ro,nosuid,nodev,x-gvfs-hide", "--", imagePath, mountPoint},
          nullptr, logger) == 0) {
    mountedAt = mountPoint;
    mountedNow = true;
    return !mountedAt.empty();
  }

  UtilityLog(logger, 50, "FileUtils",
             "NOTE Failed to mount the package dmg. checking if already mounted...");
  mountedAt.clear();
  std::string listing;
  std::string const losetup = SettingOr("ONDREL_LOSETUP_TOOL", "/usr/sbin/losetup");
  if (ondrel::internal::RunTool({losetup, "--list", "--json"}, &listing, logger) != 0) {
    UtilityLog(logger, 50, "FileUtils", "Error Failed to find the already mounted location ....");
    return false;
  }
  std::vector<std::string> devices;
  if (!ondrel::internal::LoopDevicesOfImage(listing, imagePath, devices))
    return false;
  if (devices.empty())
    return false;
  auto const table = ondrel::internal::ReadMountTable();
  for (auto const& device : devices) {
    for (auto const& entry : table) {
      if (entry.source == device && !entry.mountPoint.empty()) {
        mountedAt = entry.mountPoint;
        mountedNow = false;
        return true;
      }
    }
  }
  return false;
}

bool FileUtils::UnmountDmgAtPath(const std::string& mountPoint, void* logger) {
  std::string const tool = SettingOr("ONDREL_UMOUNT_TOOL", "/usr/bin/umount");
  if (ondrel::internal::RunTool({tool, "--", mountPoint}, nullptr, logger) == 0)
    return true;
  UtilityLog(logger, 50, "FileUtils", "Error Failed to unmount");
  return false;
}

}  // namespace ArvoUtils
