// The console user's folders are looked up as that user on the looking thread only: files that
// another thread creates meanwhile stay root's, and root's own files stay open to it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/TempFolder.h"
#include "tests/utils/files/StandInUser.h"
#include "utils/FileUtils.h"
#include "utils/FileUtilsInternal.h"

using ondrel::testing::TempFolder;

namespace {

TEST(ConsoleUserIdentity, OtherThreadsKeepTheirIdentityDuringALookup) {
  if (geteuid() != 0)
    GTEST_SKIP() << "another user's folders are looked up as that user, which needs root";
  TempFolder temp;
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  uid_t const id = ondrel::testing::UnusedUserId();
  ondrel::internal::UserAccount const user{id, static_cast<gid_t>(id), temp.folder("home")};
  ASSERT_EQ(chown(user.home.c_str(), user.uid, user.gid), 0);
  // Anyone may create files here, so a file made under the wrong identity shows by its owner.
  std::string const shared = temp.folder("shared");
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  std::string const secret = temp.write("secret", "root's");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);

  std::atomic<bool> stop{false};
  std::atomic<int> lookups{0};
  std::atomic<int> failedLookups{0};
  std::thread looker([&] {
    while (!stop.load()) {
      std::string path;
      int const type = lookups.load() % 2 == 0 ? 10 : 12;
      if (!ondrel::internal::DirectoryPathFor(type, path, user))
        ++failedLookups;
      ++lookups;
    }
  });
  int created = 0, notRoots = 0, refused = 0;
  while (lookups.load() < 500 || created < 5000) {
    std::string const file = shared + "/" + std::to_string(created++);
    int const fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_uid != 0 || info.st_gid != 0)
      ++notRoots;
    if (fd >= 0)
      close(fd);
    int const readable = open(secret.c_str(), O_RDONLY | O_CLOEXEC);
    if (readable < 0)
      ++refused;
    else
      close(readable);
  }
  stop = true;
  looker.join();

  EXPECT_EQ(notRoots, 0) << "of " << created << " files";
  EXPECT_EQ(refused, 0) << "of " << created << " opens";
  EXPECT_EQ(failedLookups.load(), 0) << "of " << lookups.load() << " lookups";
  struct stat info {};
  ASSERT_EQ(stat((user.home + "/Documents").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, user.uid);
  EXPECT_EQ(info.st_gid, user.gid);
  EXPECT_EQ(geteuid(), 0u);
}

}  // namespace
