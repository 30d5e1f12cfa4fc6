// Volumes and network drives, from statfs and the mount table. A path's volume is the mount
// with the longest mount point holding the path's resolved form; its display name is the file
// system's label where udev publishes one, else the mount point's last component.
#include <errno.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <fstream>
#include <sstream>

#include "utils/FileUtils.h"
#include "utils/FileUtilsInternal.h"

namespace ondrel::internal {
namespace {

constexpr char kLabelFolder[] = "/dev/disk/by-label";

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// mountinfo escapes blanks, tabs, newlines and backslashes as a backslash and three octal
// digits.
std::string DecodeOctalEscapes(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      char const a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool HasNetworkType(const std::string& type) {
  static const char* const kTypes[] = {
      "nfs",        "nfs4",           "cifs",      "smb3",        "smbfs",     "afpfs",  "afs",
      "ncpfs",      "coda",           "9p",        "ceph",        "glusterfs", "lustre", "davfs",
      "fuse.sshfs", "fuse.glusterfs", "fuse.s3fs", "fuse.rclone",
  };
  for (const char* known : kTypes) {
    if (type == known)
      return true;
  }
  return false;
}

bool HasNetworkMagic(const struct statfs& info) {
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x5346414FUL:  // AFS
    case 0x73757245UL:  // Coda
    case 0x564CUL:      // NCP
      return true;
    default:
      return false;
  }
}

std::string LabelOfDevice(const std::string& source) {
  if (source.compare(0, 5, "/dev/") != 0)
    return {};
  std::string device;
  if (!ArvoUtils::FileUtils::getAbsoluteFilePath(source, device))
    return {};
  auto const names = FolderEntries(kLabelFolder);
  if (!names)
    return {};
  for (auto const& name : *names) {
    std::string target;
    if (ArvoUtils::FileUtils::getAbsoluteFilePath(std::string(kLabelFolder) + "/" + name, target) &&
        target == device) {
      return DecodeDeviceLabel(name);
    }
  }
  return {};
}

// statfs on the path or, while it does not exist (or its name is too long), on its parents.
bool ExistingPrefix(const std::string& path, std::string& existing, struct statfs& info) {
  existing = path;
  while (statfs(existing.c_str(), &info) != 0) {
    if (errno != ENOENT && errno != ENAMETOOLONG)
      return false;
    std::string const parent = ParentOf(existing);
    if (parent == existing)
      return false;
    existing = parent;
  }
  return true;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
  std::vector<MountEntry> table;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    for (std::string field; fields >> field;)
      parts.push_back(field);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    size_t separator = 6;
    while (separator < parts.size() && parts[separator] != "-")
      ++separator;
    if (parts.size() < 7 || separator + 2 >= parts.size())
      continue;
    table.push_back({DecodeOctalEscapes(parts[4]), DecodeOctalEscapes(parts[separator + 1]),
                     DecodeOctalEscapes(parts[separator + 2])});
  }
  return table;
}

std::vector<MountEntry> ReadMountTable() {
  std::ifstream file(SettingOr("ONDREL_MOUNTINFO", "/proc/self/mountinfo"));
  std::ostringstream text;
  text << file.rdbuf();
  return ParseMountInfo(text.str());
}

std::optional<MountEntry> MountHolding(const std::vector<MountEntry>& table,
                                       const std::string& path) {
  std::optional<MountEntry> best;
  for (auto const& entry : table) {
    std::string const& point = entry.mountPoint;
    bool const holds = point == "/" || path == point ||
                       (path.size() > point.size() && path.compare(0, point.size(), point) == 0 &&
                        path[point.size()] == '/');
    if (holds && (!best || point.size() >= best->mountPoint.size()))
      best = entry;
  }
  return best;
}

bool IsNetworkMount(const MountEntry& entry) {
  if (HasNetworkType(entry.fsType))
    return true;
  std::string const& source = entry.source;
  if (source.compare(0, 2, "//") == 0 && source.size() > 2)
    return true;
  size_t const colon = source.find(':');
  return colon != std::string::npos && colon > 0 && source.find('/') > colon;
}

std::string DecodeDeviceLabel(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      int const high = HexValue(name[i + 2]);
      int const low = HexValue(name[i + 3]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 3;
        continue;
      }
    }
    out += name[i];
  }
  return out;
}

}  // namespace ondrel::internal

namespace ArvoUtils {

bool FileUtils::GetVolumeNameOfPath(const std::string& path, std::string& volumeName, void*) {
  if (path.empty() || path[0] != '/')
    return false;
  std::string existing;
  struct statfs info {};
  if (!ondrel::internal::ExistingPrefix(path, existing, info))
    return false;
  std::string resolved;
  if (!getAbsoluteFilePath(existing, resolved))
    return false;
  auto const mount = ondrel::internal::MountHolding(ondrel::internal::ReadMountTable(), resolved);
  if (!mount)
    return false;
  std::string name = ondrel::internal::LabelOfDevice(mount->source);
  if (name.empty())
    name = ondrel::internal::LastComponentOf(mount->mountPoint);
  if (name.empty())
    name = "/";
  volumeName = name;
  return true;
}

bool FileUtils::isPathANetworkDrive(const std::string& path) {
  struct statfs info {};
  if (path.empty() || statfs(path.c_str(), &info) != 0)
    return false;
  if (ondrel::internal::HasNetworkMagic(info))
    return true;
  std::string resolved;
  if (!getAbsoluteFilePath(path, resolved))
    return false;
  auto const mount = ondrel::internal::MountHolding(ondrel::internal::ReadMountTable(), resolved);
  return mount && ondrel::internal::IsNetworkMount(*mount);
}

}  // namespace ArvoUtils
