// ArvoUtils::FileUtils — the utility library's stateless file-system operations: well-known
// folders, path text, questions about a path, and the operations that create, copy, list, read,
// write and remove files and folders, attach disk images and read a library's version.
//
// Paths are UTF-8 with "/" as separator. Results are bool; out-parameters change only as each
// operation states. A trailing `void* logger` is the call's UtilityLogger* (may be null): the
// operations that log send their lines to it, else to the process-wide settings
// (utils/UtilityLogger.h), with the class name "FileUtils". Nothing throws.
//
// Threads: every operation may be called on any thread. Outside tools run on the calling
// thread, which waits for each to end. A console-user lookup changes the identity of the
// calling thread only, for its length (see "Running as root").
//
// Folder table (GetDirectoryPath). "Local" folders are machine-wide; "user" folders belong to
// the process's user (9, 32) or to the console user (10, 12 and the rows built on 12).
//   0        /opt                                       (local applications; true if it exists)
//   2, 3     first entry of $XDG_DATA_DIRS, default /usr/local/share
//                                                       (local application support; true if it
//                                                       exists)
//   9        $HOME, else the password database's home of the process's user
//   10       the console user's XDG_DOCUMENTS_DIR from $XDG_CONFIG_HOME/user-dirs.dirs, default
//            ~/Documents (created 0700 when missing)
//   12       the console user's $XDG_DATA_HOME, default ~/.local/share (created 0700 when missing)
//   13       /var/lib                                   (local shared user data)
//   15       /tmp
//   16       the running program: its bundle folder when its executable lies in
//            <bundle>/Contents/MacOS/ next to <bundle>/Contents/Info.plist, else the executable
//   17       the folder holding value 16
//   18-23, 25-29  the local or console-user base above followed by the suite's fixed names
//   24, 30   /opt (the local utilities folder) followed by "/Brannic/" or "/Corvane Plenora/"
//   31       first entry of $XDG_CONFIG_DIRS, default /etc/xdg (local preferences; true if it
//            exists)
//   32       $XDG_STATE_HOME, default ~/.local/state: the user's log folder, created 0700 with
//            its missing parents
//   1, 4-8, 11, 14, >32 and negative numbers: no folder, false.
// A row whose base folder is missing (or, for a user folder, cannot be created) gives false and
// leaves `path` unchanged; the suite's names are never appended to nothing.
// The console user is the user of the active session on seat0 (logind) when there is one and
// the library was built with sd-login, else the process's own user. When it is another user
// than the effective one, that user's folders come from the password database's home with the
// XDG defaults below it (their environment is not known); a root process looks them up, and
// creates the missing ones, as that user (see "Running as root" below). The documents folder
// that their user-dirs.dirs names counts only when it lies in their home once links are
// resolved, or is theirs; otherwise the default ~/Documents is answered.
//
// Volumes: the volume of a path is the mount (from the mount table) with the longest mount
// point holding the path; its name is the file system's label (/dev/disk/by-label) when it has
// one, else the mount point's last component ("/" for the root mount). A network drive is a
// mount of a network file-system type (nfs, cifs, smb3, sshfs, ...) or one whose source names a
// host ("host:/export", "//host/share").
//
// Bundles: a folder holding Contents/Info.plist (XML or binary property list); its main
// executable is Contents/MacOS/<CFBundleExecutable>, which must be a plain file name.
// Property lists (Info.plist, a library's embedded one) are bounded before they are read: at
// most 16 MiB; a binary list whose objects, copied for each reference, would exceed 100000
// nodes or 64 levels, and an XML list nested deeper than libxml2's limit (256), count as no
// property list. XML lists load no DTD, external entity or network resource.
//
// Hidden folders follow the desktop convention: the folder's name listed on a line of the file
// ".hidden" in its parent folder.
//
// Outside tools run directly (no shell) with argument vectors, stdin and stderr on /dev/null.
// Their paths are settings, read from the environment on each call (see "Running as root" for
// whose environment counts and which tools root runs):
//   ONDREL_COPY_TOOL      default /usr/bin/cp        utilCopySrcFolderToDstFolder
//   ONDREL_MOUNT_TOOL     default /usr/bin/mount     MountDmgAtPath (attach)
//   ONDREL_LOSETUP_TOOL   default /usr/sbin/losetup  MountDmgAtPath (attached images)
//   ONDREL_UMOUNT_TOOL    default /usr/bin/umount    UnmountDmgAtPath
//   ONDREL_OPEN_TOOL      default /usr/bin/xdg-open  OpenDirectoryAtPath
//   ONDREL_MOUNTINFO      default /proc/self/mountinfo (the mount table: volumes, disk images)
// Disk images attach with `mount -o loop,ro,nosuid,nodev,x-gvfs-hide -- image mountpoint`; an
// image attached already is found through `losetup --list --json` (its loop device) and the
// mount table (where that device is mounted); `umount -- mountpoint` detaches it.
//
// Running as root (an installer or a system service), with an ordinary user at the console and
// owning their home, the caller can rely on this:
// - The console user's folders (10, 12, 19, 22, 26) are looked up, and missing ones created, on
//   the calling thread alone running as that user: its effective user id, its group as effective
//   group and only supplementary group, set and restored with the setresuid, setresgid and
//   setgroups system calls themselves, which the kernel applies to one thread. Other threads keep
//   root's identity throughout; the identity comes back before the call returns, also when the
//   lookup fails, and the process aborts rather than run on as the wrong user. This approach was
//   chosen because glibc's wrappers switch every thread of the process (files created and opened
//   meanwhile elsewhere in a host would be the user's); reading the user's files as root instead
//   would need every open and creation checked against their links and swaps; and a child
//   process would fork the whole host for each lookup. A host must not change ids through glibc
//   on another thread at the same moment (glibc would set this thread's too). As with any such
//   switch, the kernel marks the process not dumpable.
// - The user's files cannot hold the lookup up or make it throw: user-dirs.dirs counts only as
//   a plain file of at most 64 KiB, read without following a link and without waiting (a pipe,
//   a device or a huge sparse file there is ignored), and a folder it names is answered only
//   when it is the user's (see the console user above).
// - A copy belongs to the caller and keeps set-user-id and set-group-id bits only where owner and
//   group stay the source's: copying another user's program never makes a set-user-id root
//   program. An atomic write (CreateFileWithContentAtPath) over a user's file keeps the file
//   the user's, with its group and permission bits, and its temporary file is never readable
//   by more than the file it replaces, from its creation on.
// - Removals never follow links and stay on the mount they start on; a folder made with
//   `setPermissions` is changed through its own descriptor.
// - Settings (the tool paths, ONDREL_MOUNTINFO, HOME and the XDG variables) come from the
//   environment only when the process was not started set-user-id or set-group-id; such a
//   process takes the defaults, as its environment is its caller's. As root, a tool runs only
//   when it is root's alone: the program, links resolved, and every folder above it are owned by
//   root and not writable by group or others (a sticky folder aside); the resolved path is what
//   runs. Any other tool is not run: "Refusing to run %s as root: it or a folder above it is not
//   root's alone" (level 50), and the operation fails.
// - Outside files of any kind are safe to read: property lists and libraries are bounded and
//   checked (see Bundles), a library is read with pread and never mapped, and the readers of
//   such files (Info.plist, libraries, user-dirs.dirs, ".hidden" lists,
//   LoadContentOfFileAtPath) never wait on a pipe.
// What it cannot rely on: a path answered or accepted is a text, and what lies at it in a
// folder the user can write may change after the call. Root should not follow such paths with
// plain path operations of its own.
#pragma once

#include <string>
#include <vector>

#include "utils/StringUtils.h"
#include "utils/UtilityExport.h"

namespace ArvoUtils {

// The operations keep the names and spellings of the exported interface, inconsistent as they
// are (getAbsoluteFilePath and isPathANetworkDrive in lower camel case, the "util" prefix of
// utilCopySrcFolderToDstFolder, UnHideDirectoryAtPath): programs link them by these names.
class ONDREL_UTILS_EXPORT FileUtils {
 public:
  // Well-known folders by number; callers may pass any number (see the table above).
  enum PathType : int {
    kLocalApplications = 0,
    kLocalApplicationSupport = 2,
    kLocalApplicationSupportAlias = 3,
    kUserHome = 9,
    kConsoleUserDocuments = 10,
    kConsoleUserApplicationSupport = 12,
    kLocalSharedUserData = 13,
    kTemporary = 15,
    kRunningApplication = 16,
    kRunningApplicationFolder = 17,
    kLocalVendor = 18,
    kConsoleUserVendor = 19,
    kSharedVendor = 20,
    kLocalFramework = 21,
    kConsoleUserFramework = 22,
    kSharedFramework = 23,
    kUtilitiesInstaller = 24,
    kLocalFrameworkInstaller = 25,
    kConsoleUserFrameworkInstaller = 26,
    kLocalApplicationManagerRefs = 27,
    kLocalDesktopCommonRefs = 28,
    kLocalDesktopCommon = 29,
    kUtilitiesSuite = 30,
    kLocalPreferences = 31,
    kUserLogs = 32,
  };

  // ---- Paths and folders. These do not log.

  // `path` = the folder of the table; false (path unchanged) for numbers without a folder and
  // for rows whose base folder is missing.
  [[nodiscard]] static bool GetDirectoryPath(PathType type, std::string& path, void* logger);
  // Removes every trailing "/" ("/" becomes ""); false for an empty path.
  static bool RemoveSeparatorAtEnd(std::string& path);
  // Backslashes become "/", then the path is standardized: a leading "~" or "~/" expanded to
  // the home folder, empty and "." components dropped, ".." resolved in absolute paths (by the
  // text, links not consulted), trailing "/" removed; a relative path that reduces to nothing
  // gives ".". Always true.
  static bool ConvertPathToOSPath(std::string& path);
  // realpath(); on failure `absolute` = `path` and false.
  [[nodiscard]] static bool getAbsoluteFilePath(const std::string& path, std::string& absolute);
  // POSIX dirname in place; false for an empty path.
  static bool GetParentDirectory(std::string& path);
  // path + "/" + component without doubled separators; false (nothing changed) when either is
  // empty.
  static bool AppendPath(std::string& path, const std::string& component, void* logger);
  // The text after the last "/"; `name` unchanged when there is none. Always true.
  static bool GetFileNameFromPath(const std::string& path, std::string& name, void* logger);
  // Something exists at `path` (links followed).
  static bool PathExists(const std::string& path, void* logger);
  // Same; `isDirectory` = it exists and is a folder.
  static bool PathExists(const std::string& path, bool& isDirectory, void* logger);
  // The folder has no entries, or only ".DS_Store"; false when it cannot be listed.
  static bool isDirectoryEmpty(const std::string& path);
  // Name of the volume holding the absolute `path` (the path need not exist).
  [[nodiscard]] static bool GetVolumeNameOfPath(const std::string& path, std::string& volumeName,
                                                void* logger);
  static bool isPathANetworkDrive(const std::string& path);
  // Size in bytes (links followed); `size` = 0 on failure.
  [[nodiscard]] static bool GetFileSize(const std::string& path, unsigned long long& size);
  // The bundle's main executable, which must exist; `executablePath` unchanged on failure.
  [[nodiscard]] static bool GetBundleExecutablePath(const std::string& bundlePath,
                                                    std::string& executablePath);

  // ---- Operations that change the file system or read whole files.

  // Creates the folder and its missing parents (mode 0775 less the umask). With
  // `setPermissions`, each new folder gets mode 0775 exactly and its parent's owner and group,
  // through a descriptor of the folder made: whatever takes its place meanwhile (a link to
  // another file, say) is never changed, and the call is false. True when a folder is there
  // afterwards; false when something else is in the way.
  [[nodiscard]] static bool CreateDirectoryAtPath(const std::string& path, bool setPermissions,
                                                  void* logger);
  // Removes the item at `path` and, for a folder, everything below it (at most 256 levels).
  // Unless `recursive`, a folder with entries is refused. Symbolic links are removed, never
  // followed, and the removal stays on the folder's own mount: a folder below it on another
  // mount (another file system, or a folder bound there) is not entered and the removal fails
  // (EXDEV in the log line), leaving what it had not reached yet.
  [[nodiscard]] static bool DeleteDirectoryAtPath(const std::string& path, std::string& ignoredText,
                                                  bool recursive, bool ignoredFlag, void* logger,
                                                  bool logSuccess);
  // Removes a file or an empty folder; true when nothing is there.
  [[nodiscard]] static bool DeleteFileAtPath(const std::string& path, bool ignoredFlag,
                                             void* logger);
  [[nodiscard]] static bool RenamePathToPath(const std::string& from, const std::string& to,
                                             bool ignoredFlag, void* logger);
  // Copies a file, or a folder with everything below it (links copied as links, permission
  // bits and modification times kept; devices, sockets and pipes are not copied; at most 128
  // levels), creating the destination's parent. The copy belongs to the caller: the
  // set-user-id and set-group-id bits are kept only where its owner or group is the source's. The
  // copy never replaces an existing destination; with `overwrite` and a file as source, the
  // destination file is removed first. A copy that fails half way (a folder copied into itself, for
  // one) leaves nothing at the destination.
  [[nodiscard]] static bool CopyFileFromSourceToDestination(const std::string& source,
                                                            const std::string& destination,
                                                            bool overwrite, bool ignoredFlag1,
                                                            bool ignoredFlag2, void* logger);
  // Copies the contents of the folder `source` into `destination` (created when missing) with
  // the copy tool, keeping modes, times and links. True when the tool exits with status 0.
  [[nodiscard]] static bool utilCopySrcFolderToDstFolder(const std::string& source,
                                                         const std::string& destination,
                                                         bool ignoredFlag);
  // Does nothing; true.
  static bool FlushFileBuffers(const std::string& path);
  // Appends the paths below `folder` in pre-order (a folder before its contents; the entries
  // of one folder in byte order), hidden entries included, links not followed, at most 256
  // levels deep. Not `recursive`: only the top level's non-folders.
  // True also when `folder` does not exist. False when a folder lay deeper than 256 levels:
  // its contents are left out (the rest is appended) and a line says so (level 40).
  [[nodiscard]] static bool GetFilePathsAtPath(const std::string& folder,
                                               std::vector<std::string>& paths, bool recursive,
                                               void* logger);
  // As GetFilePathsAtPath, keeping the entries whose path relative to `folder` is longer than
  // "." + extension and ends with it (case counts); `recursive` also keeps such folders.
  [[nodiscard]] static bool GetFilePathsWithExtensionAtPath(const std::string& folder,
                                                            const std::string& extension,
                                                            std::vector<std::string>& paths,
                                                            bool recursive, void* logger);
  // Atomic write: a temporary file beside `path` is written, flushed to disk and renamed over
  // it, so `path` holds its old or its whole new content. An existing file keeps its owner,
  // its group and its permission bits: the temporary file has them before its first byte is
  // written, and is never readable by more than the file it replaces (set-id bits are kept only
  // when the caller is the file's owner and in its group). So root replacing a user's 0640 file
  // leaves it the user's, 0640. A caller that cannot give the new file the old one's owner and
  // group (not root, and the file is another user's or of a group the caller is not in) is
  // refused: false, and the file is left as it was. A new file gets the caller's owner and
  // group and 0666 less the umask. A symbolic link at `path` is replaced, never written
  // through (the owner, group and mode kept are those of the file it points to, if any).
  [[nodiscard]] static bool CreateFileWithContentAtPath(const std::string& path,
                                                        const std::string& content, void* logger);
  // Text of a plain file: UTF-8 (a leading byte-order mark dropped), else UTF-16 by its
  // byte-order mark (big endian without one); `content` receives UTF-8. False when neither
  // decodes, for folders, devices and pipes, and for a file larger than the process's memory
  // allows (as for the bytes form).
  [[nodiscard]] static bool LoadContentOfFileAtPath(const std::string& path, std::string& content,
                                                    void* logger);
  // Bytes: the first min(size, maxBytes) bytes of the file (none for a file of size 0, such as
  // a pipe, which is opened without waiting for a writer). False when it cannot be opened or
  // read.
  [[nodiscard]] static bool LoadContentOfFileAtPath(const std::string& path, unsigned long maxBytes,
                                                    std::vector<char>& content, void* logger);
  // chmod with the low 16 bits of `mode`.
  [[nodiscard]] static bool SetMode(const std::string& path, int mode);
  // Adds the folder's name to (or removes it from) the parent's ".hidden" file. False only when
  // `path` is not an existing folder.
  [[nodiscard]] static bool HideDirectoryAtPath(const std::string& path, void* logger);
  [[nodiscard]] static bool UnHideDirectoryAtPath(const std::string& path, void* logger);
  // Runs the open tool on the folder and waits for it; true when `path` is an existing folder.
  [[nodiscard]] static bool OpenDirectoryAtPath(const std::string& path, void* logger);
  // Reads CFBundleVersion from the __TEXT,__info_plist section of a 32-bit Mach-O file and sets
  // the fields of `version` that it provides. Any file is safe to pass: every offset and size
  // is checked against the file, and a malformed file gives false. The file is read, never
  // mapped: one that another process cuts short meanwhile gives false, not a SIGBUS.
  [[nodiscard]] static bool GetDynamicLibraryVersion(const std::string& path,
                                                     StringUtils::PackageVersion& version,
                                                     void* logger);
  // Attaches the image read-only at `mountPoint`. When that fails and the image is attached
  // already, `mountedAt` = where it is mounted and `mountedNow` = false.
  [[nodiscard]] static bool MountDmgAtPath(const std::string& imagePath, std::string& mountPoint,
                                           std::string& mountedAt, bool ignoredFlag,
                                           bool& mountedNow, void* logger);
  [[nodiscard]] static bool UnmountDmgAtPath(const std::string& mountPoint, void* logger);
};

}  // namespace ArvoUtils
