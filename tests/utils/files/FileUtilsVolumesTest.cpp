// Volumes and network drives against a stand-in mount table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "utils/FileUtils.h"
#include "utils/FileUtilsInternal.h"

using ArvoUtils::FileUtils;
using ondrel::internal::MountEntry;
using ondrel::testing::ScopedEnv;
using ondrel::testing::TempFolder;

namespace {

TEST(FileUtilsMountTable, ParsesFieldsAroundOptionalTagsAndEscapes) {
  auto const table = ondrel::internal::ParseMountInfo(
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
      "23 22 0:5 / /mnt/My\\040Disk\\134x rw - vfat /dev/sdb1 rw\n"
      "24 22 0:6 / /srv/nfs rw shared:4 master:2 - nfs4 server:/export rw,vers=4.2\n"
      "garbage line\n"
      "25 22 0:7 / /cut rw - tmpfs\n"
      "\n"
      "26 22 0:8 / /no-separator rw shared:9 tmpfs tmpfs rw\n");
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].mountPoint, "/");
  EXPECT_EQ(table[0].fsType, "ext4");
  EXPECT_EQ(table[0].source, "/dev/sda1");
  EXPECT_EQ(table[1].mountPoint, "/mnt/My Disk\\x");
  EXPECT_EQ(table[2].fsType, "nfs4");
  EXPECT_EQ(table[2].source, "server:/export");
}

TEST(FileUtilsMountTable, LongestMountPointHoldsThePath) {
  std::vector<MountEntry> const table = {
      {"/", "ext4", "/dev/sda1"},
      {"/mnt", "ext4", "/dev/sdb1"},
      {"/mnt/deep", "tmpfs", "tmpfs"},
      {"/mnt", "xfs", "/dev/sdc1"},  // mounted over the earlier /mnt
  };
  struct Case {
    const char* path;
    const char* source;
  } const cases[] = {
      {"/", "/dev/sda1"},           {"/etc/passwd", "/dev/sda1"}, {"/mnt", "/dev/sdc1"},
      {"/mnt/x", "/dev/sdc1"},      {"/mntx/y", "/dev/sda1"},     {"/mnt/deep/z", "tmpfs"},
      {"/mnt/deeper", "/dev/sdc1"},
  };
  for (auto const& c : cases) {
    auto const entry = ondrel::internal::MountHolding(table, c.path);
    ASSERT_TRUE(entry) << c.path;
    EXPECT_EQ(entry->source, c.source) << c.path;
  }
  EXPECT_FALSE(ondrel::internal::MountHolding({{"/mnt", "ext4", "/dev/x"}}, "/etc"));
}

TEST(FileUtilsMountTable, NetworkMountsByTypeOrSource) {
  struct Case {
    MountEntry entry;
    bool network;
  } const cases[] = {
      {{"/n", "nfs", "server:/export"}, true},   {{"/n", "nfs4", "10.0.0.1:/"}, true},
      {{"/n", "cifs", "//server/share"}, true},  {{"/n", "smbfs", "//guest@server/share"}, true},
      {{"/n", "afpfs", "afp_x"}, true},          {{"/n", "fuse.sshfs", "user@host:"}, true},
      {{"/n", "fuse", "user@host:/path"}, true}, {{"/n", "ext4", "/dev/sda1"}, false},
      {{"/n", "tmpfs", "tmpfs"}, false},         {{"/n", "overlay", "overlay"}, false},
      {{"/n", "proc", "proc"}, false},           {{"/n", "ext4", "/dev/disk/by-id/usb:0"}, false},
      {{"/n", "fuse", ":odd"}, false},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(ondrel::internal::IsNetworkMount(c.entry), c.network)
        << c.entry.fsType << " " << c.entry.source;
  }
}

TEST(FileUtilsMountTable, DecodesLabelNames) {
  EXPECT_EQ(ondrel::internal::DecodeDeviceLabel("My\\x20Disk"), "My Disk");
  EXPECT_EQ(ondrel::internal::DecodeDeviceLabel("a\\x2fb"), "a/b");
  EXPECT_EQ(ondrel::internal::DecodeDeviceLabel("bad\\xZZ\\x2"), "bad\\xZZ\\x2");
  EXPECT_EQ(ondrel::internal::DecodeDeviceLabel("plain"), "plain");
}

class FileUtilsVolumes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string real;
    ASSERT_TRUE(FileUtils::getAbsoluteFilePath(mTemp.path(), real));
    mRoot = real;
    mTemp.folder("Backup Disk/data");
    mTemp.folder("share/docs");
    std::string const table =
        "1 0 8:1 / / rw - ext4 /dev/ondrel-test-none rw\n"
        "2 1 0:40 / " +
        mRoot +
        "/Backup\\040Disk rw - tmpfs tmpfs rw\n"
        "3 1 0:41 / " +
        mRoot + "/share rw - nfs4 fileserver:/share rw\n";
    mEnv.set("ONDREL_MOUNTINFO", mTemp.write("mountinfo", table));
  }
  TempFolder mTemp;
  ScopedEnv mEnv;
  std::string mRoot;
};

TEST_F(FileUtilsVolumes, NameIsTheMountPointsLastComponent) {
  struct Case {
    std::string path;
    const char* name;
  } const cases[] = {
      {mRoot + "/Backup Disk/data", "Backup Disk"},
      {mRoot + "/Backup Disk/data/not/there/yet", "Backup Disk"},  // need not exist
      {mRoot + "/Backup Disk", "Backup Disk"},
      {mRoot + "/elsewhere", "/"},
      {"/", "/"},
  };
  for (auto const& c : cases) {
    std::string name = "unchanged";
    EXPECT_TRUE(FileUtils::GetVolumeNameOfPath(c.path, name, nullptr)) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

TEST_F(FileUtilsVolumes, RelativeOrEmptyPathsHaveNoVolume) {
  for (const char* path : {"", "relative/path", "./x"}) {
    std::string name = "unchanged";
    EXPECT_FALSE(FileUtils::GetVolumeNameOfPath(path, name, nullptr)) << path;
    EXPECT_EQ(name, "unchanged");
  }
}

TEST_F(FileUtilsVolumes, NetworkDriveFromTheMountTable) {
  EXPECT_TRUE(FileUtils::isPathANetworkDrive(mRoot + "/share/docs"));
  EXPECT_FALSE(FileUtils::isPathANetworkDrive(mRoot + "/Backup Disk/data"));
  EXPECT_FALSE(FileUtils::isPathANetworkDrive(mRoot));
  EXPECT_FALSE(FileUtils::isPathANetworkDrive(mRoot + "/share/missing"));  // statfs fails
  EXPECT_FALSE(FileUtils::isPathANetworkDrive(""));
}

}  // namespace
