// Prints, one per line, what the file utilities take for the umount tool setting and for the
// process's home folder: run set-user-id by the tests, it shows whose environment counts.
#include <cstdio>

#include "utils/FileUtilsInternal.h"

int main() {
  std::printf("%s\n%s\n", ondrel::internal::SettingOr("ONDREL_UMOUNT_TOOL", "default").c_str(),
              ondrel::internal::ProcessHomeFolder().c_str());
  return 0;
}
