// Sealed payloads: the envelope layout, what each damaged or foreign payload answers, and the two
// key derivations the backup files and the stored token rest on; and the file digest backups are
// logged with.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <fstream>

#include "crypto/base64.h"
#include "crypto/file_digest.h"
#include "crypto/sealed.h"
#include "test_app.h"

namespace vz::crypto {
namespace {

// Exercises sealing and opening with bare keys first, then key derivation, then the two wrappers
// that combine both, and last the file digest. Payloads are sealed, cut or altered by single bits,
// and opened again, with the exact size or error text compared. The wrapper test stores two
// process-wide secrets and then opens the wrappers' output with keys it derives itself, so
// wrappers and primitives must agree. It needs both secrets unset when it starts, so no earlier
// code in the same process may store them. Key derivation and the digest are both compared with a
// one-shot SHA-256.
Key32 key_of(char fill) {
  Key32 k{};
  k.fill(static_cast<std::uint8_t>(fill));
  return k;
}
std::string sha(std::string_view s) {
  // The digest is returned with an explicit length of 32, because it may contain zero bytes that
  // would otherwise end the string early.
  unsigned char d[32];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  return {reinterpret_cast<const char*>(d), 32};
}

TEST(SealedPayload, EmptyPlaintextIsMagicPlus28AndOpens) {
  for (std::string_view magic : {kBackupMagic, kConfigMagic}) {
    SCOPED_TRACE(magic);
    auto sealed = seal_payload(key_of('k'), magic, "");
    ASSERT_TRUE(sealed) << sealed.error();
    // The 28 bytes are a 12-byte nonce and a 16-byte tag, so an empty plaintext gives 34 bytes
    // under the 6-byte magic and 35 under the 7-byte one.
    EXPECT_EQ(sealed->size(), magic.size() + 28);
    EXPECT_TRUE(sealed->starts_with(magic));
    auto plain = open_payload(key_of('k'), magic, *sealed);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(*plain, "");
  }
}

TEST(SealedPayload, LayoutIsMagicNonceCiphertextTag) {
  const std::string text = "one pharmacy's database";
  auto a = *seal_payload(key_of('k'), kBackupMagic, text);
  auto b = *seal_payload(key_of('k'), kBackupMagic, text);
  // For this 23-byte text the sum is 6 + 12 + 23 + 16 = 57; the ciphertext is as long as the
  // plaintext, with no padding.
  EXPECT_EQ(a.size(), 6 + 12 + text.size() + 16);
  EXPECT_NE(a, b);  // a fresh nonce each time
  EXPECT_NE(a.substr(6, 12), b.substr(6, 12));
  EXPECT_EQ(a.find(text), std::string::npos);  // not in clear
  EXPECT_EQ(*open_payload(key_of('k'), kBackupMagic, b), text);
}

TEST(SealedPayload, DamagedOrForeignPayloadsAreRefused) {
  const std::string good = *seal_payload(key_of('k'), kBackupMagic, "payload");
  const std::string cfg = *seal_payload(key_of('k'), kConfigMagic, "payload");
  // Works on a copy of the good payload, so each case carries exactly one changed bit.
  auto flipped = [&](std::size_t at) {
    std::string s = good;
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
  };
  struct Case {
    const char* name;
    std::string sealed;
    Key32 key;
    std::string_view expect;
  };
  // The good payload is 6 + 12 + 7 + 16 = 41 bytes, so offset 6 is the first nonce byte, 20 the
  // third ciphertext byte and 40 the last tag byte. A wrong magic, or nothing after the nonce, is
  // a format error. The cuts to 23 and 33 bytes are too short for a whole tag, yet they answer as
  // failed decryption, just like a wrong key.
  const Case cases[] = {
      {"empty", "", key_of('k'), kSealedFormatInvalid},
      {"magic + 12", good.substr(0, 6 + 12), key_of('k'), kSealedFormatInvalid},
      {"magic + 12 + 5", good.substr(0, 6 + 12 + 5), key_of('k'), kDecryptFailed},
      {"magic + 12 + 15", good.substr(0, 6 + 12 + 15), key_of('k'), kDecryptFailed},
      {"QEVCFG1 opened as QEVBK1", cfg, key_of('k'), kSealedFormatInvalid},
      {"wrong magic byte", flipped(0), key_of('k'), kSealedFormatInvalid},
      {"flipped nonce bit", flipped(6), key_of('k'), kDecryptFailed},
      {"flipped ciphertext bit", flipped(6 + 12 + 2), key_of('k'), kDecryptFailed},
      {"flipped tag bit", flipped(good.size() - 1), key_of('k'), kDecryptFailed},
      {"one byte cut off", good.substr(0, good.size() - 1), key_of('k'), kDecryptFailed},
      {"other key", good, key_of('j'), kDecryptFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = open_payload(c.key, kBackupMagic, c.sealed);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expect);
  }
}

TEST(SealedPayload, DeriveKeyIsPlainConcatenation) {
  // The parts are joined with no separator or length, so the empty part adds nothing and the key
  // is the SHA-256 of "abc". Changing how the parts are joined would change the derived keys, and
  // payloads sealed under the old ones would no longer open.
  const Key32 k = derive_key({"ab", "", "c"});
  EXPECT_EQ(key_bytes(k), sha("abc"));
  EXPECT_EQ(key_bytes(derive_key({})), sha(""));
}

// The process cells are set once for this whole program: the unset case runs first.
TEST(SealedPayload, ProcessKeysBindTenantAndToken) {
  EXPECT_EQ(seal_backup_file("t1", "tok", "x").error(), kSecretsUnset);
  EXPECT_EQ(seal_stored_token("t1", "tok").error(), kSecretsUnset);

  const Key32 backup = derive_key({"backup secret"});
  const Key32 config = derive_key({"config secret"});
  ASSERT_TRUE(set_backup_secret(backup));
  ASSERT_TRUE(set_cloud_config_secret(config));

  // The explicit length of 20 keeps the zero byte and the "rest" after it (15 + 1 + 4); without it
  // the string would stop at 15 bytes and the round trip would not cover binary content.
  const std::string file = std::string("SQLite format 3\0rest", 20);
  const std::string sealed = *seal_backup_file("t1", "tok", file);
  EXPECT_EQ(sealed.size(), file.size() + 34);
  // Anyone holding the backup secret, tenant and token can open it with the bare primitives.
  const Key32 expected = derive_key({key_bytes(backup), "t1", "tok"});
  EXPECT_EQ(*open_payload(expected, kBackupMagic, sealed), file);
  EXPECT_EQ(*open_backup_file("t1", "tok", sealed), file);
  // Tenant and token are part of the derived key and are not compared separately, so a mismatch in
  // either one shows up as a failed decryption and not as an error of its own.
  EXPECT_EQ(open_backup_file("t2", "tok", sealed).error(), kDecryptFailed);
  EXPECT_EQ(open_backup_file("t1", "tok2", sealed).error(), kDecryptFailed);

  const std::string stored = *seal_stored_token("t1", "tok");
  const auto raw = base64_decode(stored);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->size(), 7 + 12 + 3 + 16u);
  EXPECT_TRUE(raw->starts_with(kConfigMagic));
  // The stored token's key comes from the config secret and the tenant alone; the token is the
  // plaintext here, so it cannot also be needed to open itself.
  EXPECT_EQ(*open_payload(derive_key({key_bytes(config), "t1"}), kConfigMagic, *raw), "tok");
  EXPECT_EQ(*open_stored_token("t1", stored), "tok");

  struct Case {
    const char* name;
    std::string tenant;
    std::string stored;
    std::string_view expect;
  };
  // Sealed with the right key and magic, so decryption succeeds and only the check on the
  // decrypted text can refuse it: 0xFF occurs nowhere in valid UTF-8.
  const std::string not_utf8 =
      base64_encode(*seal_payload(derive_key({key_bytes(config), "t1"}), kConfigMagic, "\xFF"));
  // Each case fails at a different check or input. The base64 decoding is strict: even one
  // trailing newline is refused, so a caller that reads the token from a text source must strip it
  // first.
  const Case cases[] = {
      {"other tenant", "t2", stored, kDecryptFailed},
      {"not base64", "t1", "QEVCFG1!!", kStoredTokenNotBase64},
      {"base64 with a newline", "t1", stored + "\n", kStoredTokenNotBase64},
      {"backup magic", "t1", base64_encode(sealed), kSealedFormatInvalid},
      {"not utf-8 inside", "t1", not_utf8, kStoredTokenNotUtf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = open_stored_token(c.tenant, c.stored);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expect);
  }
}

// Read in pieces of a mebibyte a few ahead of the hash: every length around a piece's edge and past
// the pieces kept at once gives the one-shot digest of the same bytes.
TEST(FileDigest, AnyLengthGivesTheDigestOfItsBytes) {
  test::TempDir dir;
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kPiece - 1, kPiece, kPiece + 1, 6 * kPiece + 3}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    // 251 is prime and divides neither 7919 nor the piece size, so bytes one piece apart differ
    // (by 231 modulo 251). Swapped or repeated full pieces would therefore change the digest.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + size) % 251);
    const auto file = dir.path() / "f.bin";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is hashed.
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
    auto hex = file_sha256_hex(file);
    ASSERT_TRUE(hex) << hex.error();
    std::string expected;
    // Taking each byte as unsigned keeps values above 0x7F from turning negative, and the padding
    // keeps the leading zero, so 0x0A becomes "0a".
    for (unsigned char c : sha(bytes)) expected += fmt::format("{:02x}", c);
    EXPECT_EQ(*hex, expected);
  }
  auto missing = file_sha256_hex(dir.path() / "none");
  ASSERT_FALSE(missing);
  // The error is the bare system message, without the path; a caller that wants the path in its
  // log must add it.
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto folder = file_sha256_hex(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory");
}

}  // namespace
}  // namespace vz::crypto
