// Arbitrary bytes as the Info.plist of a bundle whose main executable is asked for: the answer
// is a file of that bundle or nothing.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "utils/FileUtils.h"

namespace {

// A bundle in a fresh temporary folder, with the executables "tool" and "other", removed when
// the fuzzer exits.
class Bundle {
 public:
  Bundle() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ondrel-bundle-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      abort();
    mRoot = pattern;
    std::filesystem::create_directories(mRoot + "/Tool.app/Contents/MacOS");
    for (const char* name : {"tool", "other"})
      std::ofstream(mRoot + "/Tool.app/Contents/MacOS/" + name) << "x";
    std::ofstream(mRoot + "/outside") << "x";
  }
  ~Bundle() {
    std::error_code ignored;
    std::filesystem::remove_all(mRoot, ignored);
  }
  std::string path() const { return mRoot + "/Tool.app"; }
  std::string root() const { return mRoot; }

 private:
  std::string mRoot;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static Bundle const bundle;
  std::ofstream(bundle.path() + "/Contents/Info.plist", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::string executable;
  if (ArvoUtils::FileUtils::GetBundleExecutablePath(bundle.path(), executable) &&
      executable.rfind(bundle.path() + "/Contents/MacOS/", 0) != 0) {
    __builtin_trap();  // never a file outside the bundle
  }
  return 0;
}
