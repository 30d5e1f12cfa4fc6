// Internal helpers shared by the FileUtils sources (not exported). Paths are UTF-8 texts.
// Every function may be called on any thread and reports failure through its result.
#pragma once

#include <sys/types.h>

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

}  // namespace ondrel::internal
