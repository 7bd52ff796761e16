// Process secrets: the key-file rule shared by every secret, the backup keys and the set-once cells.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "crypto/secrets.h"
#include "test_app.h"

namespace vz::crypto {
namespace {

namespace fs = std::filesystem;

// Checks how a secret key is chosen from a variable or a key file, and that the process-wide cells
// keep their first value. The table test puts an optional file in a fresh folder, loads the key,
// and then compares both the key and the file left on disk. Two further tests make the file
// unusable and expect an error instead of a new key. The last one needs its cells unset at the
// start, so it cannot share a process with other code that stores them earlier.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

Key32 sha(std::string_view s) {
  Key32 k{};
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), k.data());
  return k;
}
// Needs at least 32 bytes, since the copy does not check the length; the callers pass the 100-byte
// file or a string whose size was just asserted.
Key32 first32(const std::string& s) {
  Key32 k{};
  std::copy_n(s.begin(), 32, k.begin());
  return k;
}

TEST(LoadSecretKey, VariableOrFile) {
  const std::string hundred(100, 'h');
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    std::optional<std::string> file;  // contents before the call; nullopt: no file
    enum { kHashOfWord, kFirst32OfFile, kFresh } expect;
  };
  // The word is trimmed of Unicode blanks too (here an em space, U+2003) and then hashed, so the
  // key is the SHA-256 of "sesame". A variable that is blank after trimming, or is not UTF-8,
  // counts as not given. The file must hold at least 32 bytes: 100 are kept and cut to a 32-byte
  // key, 31 are replaced.
  const Case cases[] = {
      {"word, file untouched", std::string{"  sesame\xE2\x80\x83"}, std::string(31, 'x'), Case::kHashOfWord},
      {"blanks fall back to file", std::string{" \t\xC2\xA0 "}, hundred, Case::kFirst32OfFile},
      {"invalid utf-8 falls back to file", std::string{"\xFF\xFE"}, hundred, Case::kFirst32OfFile},
      {"file of 100 bytes", std::nullopt, hundred, Case::kFirst32OfFile},
      {"file of 31 bytes is replaced", std::nullopt, std::string(31, 'y'), Case::kFresh},
      {"no file is created", std::nullopt, std::nullopt, Case::kFresh},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path file = dir.path() / "k.key";
    if (c.file) put(file, *c.file);
    auto key = load_secret_key(dir.path(), c.variable, "k.key");
    ASSERT_TRUE(key) << key.error();
    switch (c.expect) {
      case Case::kHashOfWord:
        EXPECT_EQ(*key, sha("sesame"));
        // The 31-byte file would be replaced if it were consulted, so finding it unchanged shows
        // that the variable wins before the file matters.
        EXPECT_EQ(slurp(file), *c.file);
        break;
      case Case::kFirst32OfFile:
        EXPECT_EQ(*key, first32(*c.file));
        EXPECT_EQ(slurp(file), *c.file);
        break;
      case Case::kFresh: {
        const std::string now = slurp(file);
        ASSERT_EQ(now.size(), 32u);
        EXPECT_EQ(*key, first32(now));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The mask drops the file type bits; what remains must be read and write for the owner
        // only.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The same file gives the same key next time.
        EXPECT_EQ(*load_secret_key(dir.path(), std::nullopt, "k.key"), *key);
        break;
      }
    }
  }
}

TEST(LoadSecretKey, UnwritableFileStopsWithItsMessage) {
  test::TempDir dir;
  // A folder in the key file's place can neither be read as a key nor be replaced by one.
  fs::create_directory(dir.path() / "k.key");
  auto key = load_secret_key(dir.path(), std::nullopt, "k.key");
  ASSERT_FALSE(key);
  EXPECT_TRUE(key.error().starts_with("فشل حفظ المفتاح السري للنسخ الاحتياطي: ")) << key.error();
  // No temp file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(LoadSecretKey, UnreadableExistingFileIsKeptAndStops) {
  // Root ignores permission bits, so the load would succeed and the test would fail for no good
  // reason.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  test::TempDir dir;
  const fs::path file = dir.path() / "k.key";
  const std::string old(32, 'o');
  put(file, old);
  fs::permissions(file, fs::perms::none);
  auto key = load_secret_key(dir.path(), std::nullopt, "k.key");
  // Access is restored before the checks, because the last one has to read the file back.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_FALSE(key);
  EXPECT_TRUE(key.error().starts_with("فشل حفظ المفتاح السري للنسخ الاحتياطي: ")) << key.error();
  // An unreadable file must not be treated like a missing or short one: replacing it would lose a
  // key that earlier data may still depend on.
  EXPECT_EQ(slurp(file), old);
}

TEST(KeyFile, WholeFileForLongSecrets) {
  // The token secret takes the whole file, not its first 32 bytes.
  test::TempDir dir;
  const std::string long_key(77, 'z');
  put(dir.path() / "t.key", long_key);
  EXPECT_EQ(*read_or_create_key_file(dir.path() / "t.key"), long_key);
}

TEST(SecretCells, FirstStoreWins) {
  Key32 a{}, b{};
  a.fill(1);
  b.fill(2);
  EXPECT_FALSE(cloud_config_secret());
  EXPECT_TRUE(set_cloud_config_secret(a));
  EXPECT_FALSE(set_cloud_config_secret(b));
  EXPECT_EQ(cloud_config_secret(), a);

  EXPECT_TRUE(set_backup_secret(b));
  EXPECT_FALSE(set_backup_secret(a));
  EXPECT_EQ(backup_secret(), b);

  EXPECT_TRUE(set_token_secret("any length at all"));
  // A refused store leaves the cell as it was, so the first value is still read back below.
  EXPECT_FALSE(set_token_secret(""));
  EXPECT_EQ(token_secret(), "any length at all");
}

}  // namespace
}  // namespace vz::crypto
