/*
 * Checks password hashing and base64 against outside measures: the Argon2 reference library for
 * hashes and fixed pairs for base64. Hashes made by hash_password are read by argon2id_verify, and
 * strings made by argon2_hash are read by verify_password, so agreement is tested in both
 * directions. The refusal tests hold malformed or altered strings, which must come back as a plain
 * failure.
 */
#include <argon2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/base64.h"
#include "crypto/password.h"
#include "shape.h"

namespace vz::crypto {
namespace {

using test::has_shape;

// A PHC string made by the reference library itself, for hashes this program did not write.
std::string reference_hash(argon2_type type, std::uint32_t version, std::uint32_t t, std::uint32_t m, std::uint32_t p,
                           const std::string& password, const std::string& salt) {
  // argon2_hash writes the encoded text with its terminator here. The null pointer in the call
  // means the raw 32-byte output is not wanted separately.
  char encoded[256];
  const int rc = argon2_hash(t, m, p, password.data(), password.size(), salt.data(), salt.size(), nullptr, 32, encoded,
                             sizeof encoded, type, version);
  EXPECT_EQ(rc, ARGON2_OK) << argon2_error_message(rc);
  return encoded;
}

TEST(Password, HashHasFixedShapeAndFreshSalt) {
  const auto a = hash_password("s3cret-ü");
  const auto b = hash_password("s3cret-ü");
  ASSERT_TRUE(a && b);
  // 16-byte salt -> 22 chars, 32-byte output -> 43 chars, unpadded.
  EXPECT_TRUE(has_shape(*a, "[$]argon2id[$]v=19[$]m=19456,t=2,p=1[$][A-Za-z0-9+/]{22}[$][A-Za-z0-9+/]{43}")) << *a;
  // The same password hashed twice must differ, which shows that the salt is drawn anew each time.
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(verify_password(*a, "s3cret-ü"));
  EXPECT_FALSE(verify_password(*a, "s3cret-u"));
  EXPECT_FALSE(verify_password(*a, ""));
  // Our strings are the reference library's strings: it accepts them too.
  EXPECT_EQ(argon2id_verify(a->c_str(), "s3cret-ü", std::strlen("s3cret-ü")), ARGON2_OK);
}

TEST(Password, VerifiesHashesOfOtherTypesVersionsAndParameters) {
  struct Case {
    argon2_type type;
    std::uint32_t version, t, m, p;
    bool drop_version;
  };
  // The version constants are named in hexadecimal: ARGON2_VERSION_10 is 0x10, written v=16, and
  // ARGON2_VERSION_13 is 0x13, written v=19.
  const Case cases[] = {
      {Argon2_i, ARGON2_VERSION_13, 3, 4096, 2, false},
      {Argon2_d, ARGON2_VERSION_13, 1, 1024, 1, false},
      {Argon2_id, ARGON2_VERSION_10, 2, 2048, 1, false},
      {Argon2_i, ARGON2_VERSION_10, 2, 2048, 1, true},  // no "v=": the pre-versioning form, 16
  };
  for (const auto& c : cases) {
    std::string phc = reference_hash(c.type, c.version, c.t, c.m, c.p, "pw", "salt-bytes-123");
    // "$v=16" is five characters long; removing it with its dollar sign leaves
    // "$argon2i$m=2048,...", still well formed.
    if (c.drop_version) phc.erase(phc.find("$v=16"), 5);
    SCOPED_TRACE(phc);
    EXPECT_TRUE(verify_password(phc, "pw"));
    EXPECT_FALSE(verify_password(phc, "pW"));
  }
  // A version-19 hash read as version 16 (its "v=" removed) is another computation.
  std::string v19 = reference_hash(Argon2_i, ARGON2_VERSION_13, 2, 2048, 1, "pw", "salt-bytes-123");
  v19.erase(v19.find("$v=19"), 5);
  EXPECT_FALSE(verify_password(v19, "pw"));
}

TEST(Password, MalformedOrForeignStringsNeverVerify) {
  const std::string good = reference_hash(Argon2_id, ARGON2_VERSION_13, 1, 1024, 1, "pw", "salt-bytes-123");
  const auto tail = good.substr(good.find("$m="));  // "$m=1024,t=1,p=1$<salt>$<hash>"
  // The search starts at 1 to skip the dollar sign that opens tail, so it stops at the one before
  // the salt.
  const auto salt_hash = tail.substr(tail.find('$', 1));
  // Many cases keep the salt and hash of good and alter one part. Swapping m and t, for example,
  // leaves the same costs and the same hash, so only the order of the parameters can cause the
  // refusal.
  const std::string cases[] = {
      "",
      "pw",
      "$argon2id",
      "$argon2x$v=19" + tail,
      "$ARGON2ID$v=19" + tail,
      "$scrypt$ln=4,r=8,p=1" + salt_hash,
      "$2b$10$abcdefghijklmnopqrstuu5Qh3Yt8cI1Y3Nq4GzK0l3m8Y3t1Z9e",
      "$argon2id$v=18" + tail,
      "$argon2id$v=019" + tail,
      "$argon2id$v=19$m=1024,t=1" + salt_hash,
      "$argon2id$v=19$t=1,m=1024,p=1" + salt_hash,
      "$argon2id$v=19$m=1024,t=1,p=1,x=2" + salt_hash,
      "$argon2id$v=19$m=01024,t=1,p=1" + salt_hash,
      "$argon2id$v=19$m=-1024,t=1,p=1" + salt_hash,
      "$argon2id$v=19$m=99999999999,t=1,p=1" + salt_hash,  // beyond 32 bits
      "$argon2id$v=19$m=4194304,t=1,p=1" + salt_hash,      // 4 GiB: refused, not attempted
      "$argon2id$v=19$m=1024,t=0,p=1" + salt_hash,
      "$argon2id$v=19$m=1024,t=1,p=0" + salt_hash,
      "$argon2id$v=19$m=4,t=1,p=1" + salt_hash,                                    // below the library's minimum
      "$argon2id$v=19$m=1024,t=1,p=1$c2FsdA$" + good.substr(good.rfind('$') + 1),  // 4-byte salt
      "$argon2id$v=19$m=1024,t=1,p=1$c2FsdC1ieXRlcy0xMjM=$" + good.substr(good.rfind('$') + 1),  // padded
      "$argon2id$v=19$m=1024,t=1,p=1$c2Fsd!1ieXRlcy0xMjM$" + good.substr(good.rfind('$') + 1),
      good + "$",
      good + "x",
      good.substr(0, good.size() - 1),
      good.substr(0, good.rfind('$') + 1),
      " " + good,
  };
  // The control: the unaltered string verifies with this password, so the refusals below come from
  // the strings and not from the password.
  EXPECT_TRUE(verify_password(good, "pw"));
  for (const auto& c : cases) EXPECT_FALSE(verify_password(c, "pw")) << c;
}

TEST(Base64, RoundTripsAndRefusesNonCanonicalText) {
  struct Case {
    std::string bytes;
    std::string padded;
    std::string bare;
  };
  // The last case gives its length explicitly because it contains a zero byte, which would
  // otherwise end the string early.
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {std::string("\xff\xfe\x00", 3), "//4A", "//4A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.padded);
    EXPECT_EQ(base64_encode(c.bytes, Padding::None), c.bare);
    EXPECT_EQ(base64_decode(c.padded), c.bytes);
    EXPECT_EQ(base64_decode(c.bare, Padding::None), c.bytes);
  }
  // "Zh==" is refused for its spare bits. Two characters carry 12 bits, of which one byte uses 8;
  // 'g' is 100000 and leaves the last four at zero, while 'h' is 100001 and does not.
  for (const char* bad : {"Zg", "Zg=", "Zh==", "Z===", "Zm8=Zm8=", "Zm 9v", "Zm9v\n", "Zm-v"})
    EXPECT_FALSE(base64_decode(bad)) << bad;
  // Without padding the same rule applies: "Zm8" ends in 111100, but "Zm9" ends in 111101 and sets
  // one of its two spare bits. A lone "Z" carries only 6 bits, too few for a byte.
  for (const char* bad : {"Zg==", "Z", "Zh", "Zm9", "Zm9_"}) EXPECT_FALSE(base64_decode(bad, Padding::None)) << bad;
}

}  // namespace
}  // namespace vz::crypto
