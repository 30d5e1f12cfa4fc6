// Dictionary — one gettext message catalog (.mo file), read without the C library's gettext so
// that no generated locale is needed.
//
// load() checks the whole file before it answers anything: magic number (either byte order),
// major revision 0 or 1, every table and string inside the file and NUL-terminated, every
// message convertible from the header's charset (UTF-8 when it names none) to valid UTF-8,
// which is what find() gives. For plural entries the singular forms are used. What the entries
// hold together is bounded: at most twice the file's size (entries may share strings, but not
// overlap to multiply one string many times over), files at most 64 MiB. A file that fails
// any check is not loaded (the failure says why); a loaded dictionary is immutable and may be read
// from any thread.
#pragma once

#include <string>
#include <unordered_map>

#include "host/model/Result.h"

namespace ondrel::host {

class Dictionary {
 public:
  // A failure for a file that cannot be read or is not a valid catalog.
  Result load(std::string const& path);
  // Parses catalog bytes already in memory; name is used in error texts.
  Result parse(std::string const& bytes, std::string const& name);

  // The translation of id, or null when the catalog has none (or it is empty).
  std::string const* find(std::string const& id) const;
  size_t size() const { return mMessages.size(); }

 private:
  std::unordered_map<std::string, std::string> mMessages;
};

}  // namespace ondrel::host
