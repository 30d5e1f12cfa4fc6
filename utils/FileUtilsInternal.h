// Internal helpers shared by the FileUtils sources (not exported). Paths are UTF-8 texts.
// Every function may be called on any thread and reports failure through its result.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::internal {

// The path standardized as FileUtils::ConvertPathToOSPath describes, without the backslash step.
std::string StandardizePath(const std::string& path);

// $HOME when it is set and absolute, else the password database's home of the real user; empty
// when neither is known.
std::string ProcessHomeFolder();
// The password database's home of `uid`; empty when unknown.
std::string HomeFolderOfUser(uid_t uid);

// POSIX dirname / last component of a path text.
std::string ParentOf(const std::string& path);
std::string LastComponentOf(const std::string& path);

// The value of an environment variable when it is set and not empty, else `fallback`.
std::string SettingOr(const char* name, const char* fallback);

// Creates `path` and its missing parents with `mode`; an existing folder is fine.
bool MakeFolders(const std::string& path, mode_t mode);

// The names in a folder without "." and ".."; nullopt when it cannot be read.
std::optional<std::vector<std::string>> FolderEntries(const std::string& path);

// The user of the active session on seat0 (logind); nullopt when there is none or the library
// was built without sd-login.
std::optional<uid_t> ConsoleUserId();

// Runs `lookup` with the effective user id set to `uid` and restores the previous id afterwards,
// whatever `lookup` returns. `asThatUser` tells `lookup` whether it runs as `uid` (false when
// the id could not be switched). Returns what `lookup` returns.
bool WithEffectiveUser(uid_t uid, const std::function<bool(bool asThatUser)>& lookup);

// The running application of an executable: the bundle folder when the executable lies in
// <bundle>/Contents/MacOS/ beside <bundle>/Contents/Info.plist, else the executable itself.
std::string ApplicationOfExecutable(const std::string& executable);

// GetDirectoryPath with the console user given instead of asked for.
bool DirectoryPathFor(int type, std::string& path, std::optional<uid_t> consoleUser);

// The value of `key` (e.g. "XDG_DOCUMENTS_DIR") in the text of a user-dirs.dirs file, with
// "$HOME" replaced by `home`; nullopt when no line sets it to "$HOME..." or an absolute path.
std::optional<std::string> UserDirFromConfig(const std::string& text, const std::string& key,
                                             const std::string& home);

}  // namespace ondrel::internal
