// Internal helpers shared by the FileUtils sources (not exported). Paths are UTF-8 texts.
// Every function may be called on any thread and reports failure through its result.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::internal {

// An open file descriptor, closed when the object goes (-1: none).
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : mFd(fd) {}
  ~Descriptor() {
    if (mFd >= 0)
      close(mFd);
  }
  Descriptor(Descriptor const&) = delete;
  Descriptor& operator=(Descriptor const&) = delete;
  int get() const { return mFd; }
  bool valid() const { return mFd >= 0; }

 private:
  int mFd;
};

// The path standardized as FileUtils::ConvertPathToOSPath describes, without the backslash step.
std::string StandardizePath(const std::string& path);

// Settings come from the environment only when the process was not started set-user-id or
// set-group-id (secure_getenv): such a process's environment is its caller's, who must not choose
// the tools or folders of its more privileged run.

// $HOME when it is set and absolute, else the password database's home of the real user; empty
// when neither is known.
std::string ProcessHomeFolder();
// A user as the folder lookups need one: ids and home folder.
struct UserAccount {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
};
// The password database's entry of `uid`; nullopt when there is none.
std::optional<UserAccount> AccountOfUser(uid_t uid);
// The password database's home of `uid`; empty when unknown.
std::string HomeFolderOfUser(uid_t uid);

// POSIX dirname / last component of a path text.
std::string ParentOf(const std::string& path);
std::string LastComponentOf(const std::string& path);

// The value of an environment variable when it is set and not empty, else `fallback`.
std::string SettingOr(const char* name, const char* fallback);

// Creates `path` and its missing parents with `mode`; an existing folder is fine.
[[nodiscard]] bool MakeFolders(const std::string& path, mode_t mode);

// The names in a folder without "." and ".."; nullopt when it cannot be read.
std::optional<std::vector<std::string>> FolderEntries(const std::string& path);

// The permission bits `original` (an item's st_mode) may carry over to a new item with the
// owner and group in `made`: the set-user-id bit only when the owner is the same, the
// set-group-id bit only when the group is the same (as cp does), so that copying another
// user's program as root never makes a set-user-id root program.
mode_t ModeForNewOwner(const struct stat& original, const struct stat& made);

// Writes `content` to a new temporary file beside `path`, flushes it to disk and renames it
// over `path`; an existing file's owner, group and permission bits are kept (set-id bits only
// where the caller is its owner and in its group), as FileUtils::CreateFileWithContentAtPath
// describes. False (and `path` untouched) on any failure, also when the owner and group cannot
// be kept.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, const std::string& content);

// Runs `arguments` (arguments[0] is the program's path) directly, without a shell, with stdin
// and stderr on /dev/null, and waits for it. When `output` is given it receives everything the
// program writes to stdout (at most 64 MiB; more counts as a failure). Returns the exit status,
// or -1 when the program could not be started, was killed by a signal or overflowed `output`.
// A process running as root runs only a program that is root's alone: the program (links
// resolved) is owned by root and not writable by group or others, and so is every folder above
// it, a sticky folder aside; it runs the resolved path, which no one else can change. Another
// program is not run: the refusal is logged to `logger` (level 50) and the result is -1.
int RunTool(const std::vector<std::string>& arguments, std::string* output, void* logger = nullptr);

// One line of /proc/self/mountinfo (octal escapes such as "\040" decoded).
struct MountEntry {
  std::string mountPoint;
  std::string fsType;
  std::string source;
};

// The entries of a mountinfo text in order; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(const std::string& text);
// The mount table of the setting ONDREL_MOUNTINFO (default /proc/self/mountinfo).
std::vector<MountEntry> ReadMountTable();
// The entry whose mount point is the longest one holding the absolute, resolved `path` (the
// later entry when several mounts share that point); nullopt when none does.
std::optional<MountEntry> MountHolding(const std::vector<MountEntry>& table,
                                       const std::string& path);
// A network file-system type, or a source that names a host ("host:/export", "//host/share").
bool IsNetworkMount(const MountEntry& entry);
// A label as the /dev/disk/by-label names spell it ("\x20" for a blank) decoded.
std::string DecodeDeviceLabel(const std::string& name);

// The loop devices of a `losetup --list --json` output whose backing file, standardized,
// equals `imagePath` standardized, in output order; false when the output is not such a
// document (not an object, or "loopdevices" not an array).
[[nodiscard]] bool LoopDevicesOfImage(const std::string& json, const std::string& imagePath,
                                      std::vector<std::string>& devices);

// Bounds of the property-list reader: the data's size, and for a binary list the nodes that
// copying its object graph makes (every reference counted where it is reached) and its depth.
constexpr size_t kMaxPlistSize = 16u << 20;
constexpr size_t kMaxPlistNodes = 100000;
constexpr unsigned kMaxPlistDepth = 64;

// The string value of `key` in the top dictionary of a property list held in memory, binary
// ("bplist00") or XML; nullopt when the data is no such list, the value is no string, or a
// bound above is passed. A string that holds a NUL ends there.
std::optional<std::string> PlistDictionaryString(const char* data, size_t size, const char* key);
// A binary list's trailer, offsets and references lie inside `data`, and its graph stays within
// kMaxPlistNodes and kMaxPlistDepth from the top object.
bool BinaryPlistIsBounded(const unsigned char* data, size_t size);

// CFBundleVersion from the __TEXT,__info_plist section of a 32-bit Mach-O image held in
// memory; nullopt for anything else. Every offset and size is checked against `size`.
std::optional<std::string> MachOBundleVersion(const unsigned char* data, size_t size);
// The same, read from the file open at `fd` whose size was `size` (pieces read with pread; a
// file shorter by now gives nullopt).
std::optional<std::string> MachOBundleVersionOfFile(int fd, uint64_t size);

// sd-login's sd_seat_get_active, loaded from libsystemd at the first call and kept (any thread);
// null when the library was built without sd-login or libsystemd is not installed.
using SeatGetActiveFunction = int (*)(const char* seat, char** session, uid_t* uid);
SeatGetActiveFunction LoadedSeatGetActive();

// The user of the active session on seat0 (logind); nullopt when there is none or sd-login is
// not available.
std::optional<uid_t> ConsoleUserId();
// The console user's account; an id without a password-database entry gives an account with
// that id as user and group and no home. Nullopt when there is no console user.
std::optional<UserAccount> ConsoleUser();

// Runs `lookup` with the calling thread's effective user and group ids set to `account`'s and
// its supplementary groups set to that one group, and restores all three before returning,
// also when `lookup` throws. Other threads keep their identity throughout: the ids are switched
// with the system calls themselves, which act on the calling thread only (glibc's wrappers
// would switch every thread). `asThatUser` is false when the ids could not be switched; `lookup`
// then runs with the thread's own. The process aborts if an identity cannot be restored.
bool AsUserOnThisThread(const UserAccount& account,
                        const std::function<bool(bool asThatUser)>& lookup);

// Reads the whole plain file at `path` into `text` when it holds at most `limit` bytes. The
// last component is not followed when it is a link, and the open never waits (a pipe or a
// device is refused, not read). False, `text` unspecified, otherwise.
[[nodiscard]] bool ReadSmallFile(const std::string& path, size_t limit, std::string& text);

// The running application of an executable: the bundle folder when the executable lies in
// <bundle>/Contents/MacOS/ beside <bundle>/Contents/Info.plist, else the executable itself.
std::string ApplicationOfExecutable(const std::string& executable);

// GetDirectoryPath with the console user given instead of asked for.
[[nodiscard]] bool DirectoryPathFor(int type, std::string& path,
                                    const std::optional<UserAccount>& consoleUser);

// The value of `key` (e.g. "XDG_DOCUMENTS_DIR") in the text of a user-dirs.dirs file, with
// "$HOME" replaced by `home`; nullopt when no line sets it to "$HOME..." or an absolute path.
std::optional<std::string> UserDirFromConfig(const std::string& text, const std::string& key,
                                             const std::string& home);

}  // namespace ondrel::internal
