// Internal: replaces a file's content atomically. Any thread.
#pragma once

#include <string>

namespace ondrel::internal {

// Writes `bytes` to a new temporary file beside `path`, flushes it to disk and renames it over
// `path`, so a reader sees the old content or the whole new one. A symbolic link at `path` is
// replaced, never written through. A new file gets the mode 0666 minus the process's umask; an
// existing one keeps its mode. On failure `path` is untouched, the temporary file is removed
// and `error` says why.
[[nodiscard]] bool WriteFileAtomically(std::string const& path, std::string const& bytes,
                                       std::string& error);

}  // namespace ondrel::internal
