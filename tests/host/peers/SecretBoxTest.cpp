/*
 * Checks the sealing of single values with a key kept in a file: the byte format, the refusal of
 * altered input, and the creation of the key. The fixture writes a known key so that a published
 * vector can be opened byte for byte, while the last test starts without a key file and lets seal
 * create one. Whatever seal produces has to open again with the same key file and the same
 * associated data, and with no other associated data.
 */
#include "host/peers/prefs/SecretBox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/FixtureFiles.h"
#include "tests/support/HostTestSupport.h"

namespace ondrel::host {
namespace {

using ondrel::testing::FromHex;
using testing::TempDir;
using testing::WriteFile;

// AES-256-GCM with a 96-bit nonce (the published GCM test case 16): key, nonce, associated
// data, plaintext, ciphertext and tag. Values sealed by earlier versions are in this format.
struct Vector {
  std::string key = FromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  std::string nonce = FromHex("cafebabefacedbaddecaf888");
  std::string associated = FromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  std::string plain = FromHex(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
  std::string cipher = FromHex(
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
      "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662");
  std::string tag = FromHex("76fc6ece0f4e1768cddf8853bb2d551b");
  // The stored layout: a 2-byte version mark, the 12-byte nonce, the ciphertext, which is as long
  // as the plaintext, and the 16-byte tag. This vector gives 2 + 12 + 60 + 16 = 90 bytes.
  std::string sealed() const { return "v1" + nonce + cipher + tag; }
};

class SecretBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "key", vector.key);
    ASSERT_EQ(chmod((dir / "key").c_str(), 0600), 0);
  }
  TempDir dir;
  Vector vector;
  // Declared after dir because its path is built from it. The box is constructed before SetUp
  // writes the key, so construction must not depend on the file being there.
  SecretBox box{dir / "key"};
};

TEST_F(SecretBoxTest, OpensTheStandardCipherFormat) {
  std::string plain;
  ASSERT_TRUE(testing::Succeeded(box.open(vector.sealed(), vector.associated, plain)));
  EXPECT_EQ(plain, vector.plain);
}

TEST_F(SecretBoxTest, AnyChangedByteOrOtherAssociatedDataIsRefused) {
  std::string const sealed = vector.sealed();
  // Covers every part of the layout: bytes 0 to 1 are the version mark, 2 to 13 the nonce, 14 to
  // 73 the ciphertext and 74 to 89 the tag.
  for (size_t i = 0; i < sealed.size(); ++i) {
    std::string changed = sealed;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    std::string plain = "untouched";
    EXPECT_FALSE(box.open(changed, vector.associated, plain)) << "byte " << i;
    EXPECT_EQ(plain, "untouched") << "byte " << i;
  }
  std::string plain;
  EXPECT_FALSE(box.open(sealed, vector.associated + "x", plain));
  // A tag one byte short, and then a version mark with nothing behind it, must be refused by
  // length handling as well as by authentication.
  EXPECT_FALSE(box.open(sealed.substr(0, sealed.size() - 1), vector.associated, plain));
  EXPECT_FALSE(box.open("v1", vector.associated, plain));
}

TEST_F(SecretBoxTest, SealsWithAFreshNonceAndOpensWhatItSealed) {
  for (std::string const& plain : {std::string(), std::string("secret"), std::string(4096, 'x')}) {
    std::string first, second, opened;
    ASSERT_TRUE(testing::Succeeded(box.seal(plain, "scope/key", first)));
    ASSERT_TRUE(testing::Succeeded(box.seal(plain, "scope/key", second)));
    // The overhead is a constant 30 bytes, so the empty text seals to 30 bytes and "secret" to 36.
    EXPECT_EQ(first.size(), 2 + 12 + plain.size() + 16);
    EXPECT_EQ(first.compare(0, 2, "v1"), 0);
    EXPECT_NE(first.substr(2, 12), second.substr(2, 12)) << "a nonce is never reused";
    ASSERT_TRUE(testing::Succeeded(box.open(first, "scope/key", opened)));
    EXPECT_EQ(opened, plain);
    // The associated data binds a value to its place: sealed for "scope/key", it does not open as
    // the value of another key.
    EXPECT_FALSE(box.open(first, "scope/other", opened));
  }
}

TEST(SecretBox, CreatesAPrivateKeyOnFirstSealOnly) {
  TempDir dir;
  SecretBox box(dir / "key");
  std::string plain;
  EXPECT_FALSE(box.open(Vector().sealed(), "", plain)) << "opening never creates a key";
  struct stat info {};
  // The failed open must not have left a key file behind; stat has to fail here and succeed after
  // the seal.
  EXPECT_NE(stat((dir / "key").c_str(), &info), 0);
  std::string sealed;
  ASSERT_TRUE(testing::Succeeded(box.seal("value", "a", sealed)));
  ASSERT_EQ(stat((dir / "key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  // A second box has only the file to go by, so this shows that the key written is the one that
  // sealed the value.
  SecretBox again(dir / "key");
  ASSERT_TRUE(testing::Succeeded(again.open(sealed, "a", plain)));
  EXPECT_EQ(plain, "value");
}

}  // namespace
}  // namespace ondrel::host
