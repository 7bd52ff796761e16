/*
 * Makes and checks Argon2 password hashes kept as PHC strings. Hashing draws a new salt, runs
 * Argon2id with fixed costs and writes costs, salt and hash into one string. Checking parses such
 * a string strictly, computes the hash again with the type, version and costs it names, and
 * compares the two. Because the string carries its own costs, hashes made with other settings
 * still verify as long as they stay within the bounds.
 */
#include "crypto/password.h"

#include <argon2.h>
#include <openssl/crypto.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/random.h"
#include "crypto/base64.h"

namespace vz::crypto {
namespace {

// The three costs are also spelled out in the string literal in hash_password. Change both
// together, or new hashes would be checked with other costs than they were made with and never
// match.
constexpr std::uint32_t kMemoryKiB = 19456;
constexpr std::uint32_t kIterations = 2;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

// A stored string chooses the work verification does while the database lock is held, so the
// parameters it may name are bounded: generous for hashes from other tools, far from a stall.
constexpr std::uint32_t kMaxMemoryKiB = 256 * 1024;
constexpr std::uint32_t kMaxIterations = 16;
constexpr std::uint32_t kMaxLanes = 16;
// The limits on salt and hash count decoded bytes, not base64 characters.
constexpr std::size_t kMaxSaltBytes = 1024;
constexpr std::size_t kMaxHashBytes = 1024;

// A parsed PHC string: `salt` and `hash` hold raw decoded bytes, and m is in KiB.
struct Phc {
  argon2_type type;
  std::uint32_t version;
  std::uint32_t m, t, p;
  std::string salt;
  std::string hash;
};

// Takes the text up to the next '$' (or the end) off the front of s.
std::string_view take_field(std::string_view& s) {
  // Without a '$' the whole rest is the field and s becomes empty, so a field missing later on
  // reads as empty text, which its own check refuses.
  const auto at = s.find('$');
  std::string_view field = s.substr(0, at);
  s = at == std::string_view::npos ? std::string_view{} : s.substr(at + 1);
  return field;
}

// A decimal without sign or leading zeros that fits 32 bits.
std::optional<std::uint32_t> parse_decimal(std::string_view s) {
  // "0" passes, "007" does not.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Refuses overflow, such as 4294967296, and trailing characters, as in "19x".
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// "name=<decimal>" with the expected name.
std::optional<std::uint32_t> parse_param(std::string_view s, std::string_view name) {
  // The size test demands at least one character after '=' and also keeps the index of '=' in
  // range.
  if (s.size() <= name.size() + 1 || s.substr(0, name.size()) != name || s[name.size()] != '=') return std::nullopt;
  return parse_decimal(s.substr(name.size() + 1));
}

// $<type>[$v=<19|16>]$m=<m>,t=<t>,p=<p>$<salt>$<hash>, B64 without padding.
std::optional<Phc> parse_phc(std::string_view s) {
  if (s.empty() || s[0] != '$') return std::nullopt;
  s.remove_prefix(1);
  Phc out{};
  const std::string_view type = take_field(s);
  if (type == "argon2id")
    out.type = Argon2_id;
  else if (type == "argon2i")
    out.type = Argon2_i;
  else if (type == "argon2d")
    out.type = Argon2_d;
  else
    return std::nullopt;

  // The version is optional: when this field does not start with "v=", it is already the cost
  // field and goes on unchanged.
  std::string_view field = take_field(s);
  out.version = ARGON2_VERSION_10;  // a string without "v=" predates versioning
  if (field.starts_with("v=")) {
    const auto v = parse_param(field, "v");
    if (!v || (*v != ARGON2_VERSION_13 && *v != ARGON2_VERSION_10)) return std::nullopt;
    out.version = *v;
    field = take_field(s);
  }

  // Exactly two commas, in fixed order: in "m=19456,t=2,p=1" they stand at 7 and 11, so the middle
  // cut is 3 characters from 8, "t=2".
  const auto c1 = field.find(',');
  const auto c2 = c1 == std::string_view::npos ? c1 : field.find(',', c1 + 1);
  if (c2 == std::string_view::npos || field.find(',', c2 + 1) != std::string_view::npos) return std::nullopt;
  const auto m = parse_param(field.substr(0, c1), "m");
  const auto t = parse_param(field.substr(c1 + 1, c2 - c1 - 1), "t");
  const auto p = parse_param(field.substr(c2 + 1), "p");
  if (!m || !t || !p) return std::nullopt;
  // Only upper bounds are tested here; a cost that is too low, such as t=0, makes argon2_hash
  // return an error, which verify_password turns into false.
  if (*m > kMaxMemoryKiB || *t > kMaxIterations || *p > kMaxLanes) return std::nullopt;
  out.m = *m;
  out.t = *t;
  out.p = *p;

  const std::string_view salt = take_field(s);
  const std::string_view hash = s;  // the rest: a further '$' makes it invalid B64
  auto salt_bytes = base64_decode(salt, Padding::None);
  auto hash_bytes = base64_decode(hash, Padding::None);
  if (!salt_bytes || !hash_bytes) return std::nullopt;
  if (salt_bytes->size() < ARGON2_MIN_SALT_LENGTH || salt_bytes->size() > kMaxSaltBytes) return std::nullopt;
  // The recomputed hash takes its length from this one, and comparing zero bytes would match any
  // password, so the lower bound matters.
  if (hash_bytes->size() < ARGON2_MIN_OUTLEN || hash_bytes->size() > kMaxHashBytes) return std::nullopt;
  out.salt = std::move(*salt_bytes);
  out.hash = std::move(*hash_bytes);
  return out;
}

}  // namespace

Result<std::string> hash_password(std::string_view password) {
  unsigned char salt[kSaltBytes];
  fill_random(salt, sizeof salt);
  unsigned char hash[kHashBytes];
  const int rc = argon2id_hash_raw(kIterations, kMemoryKiB, kLanes, password.data(), password.size(), salt, sizeof salt,
                                   hash, sizeof hash);
  if (rc != ARGON2_OK) return fail(argon2_error_message(rc));
  std::string phc = "$argon2id$v=19$m=19456,t=2,p=1$";
  // The 16 salt bytes become 22 characters and the 32 hash bytes 43, so the finished string has 31
  // + 22 + 1 + 43 = 97.
  phc += base64_encode(salt, sizeof salt, Padding::None);
  phc += '$';
  phc += base64_encode(hash, sizeof hash, Padding::None);
  OPENSSL_cleanse(hash, sizeof hash);
  return phc;
}

bool verify_password(std::string_view phc, std::string_view password) {
  try {
    const auto parsed = parse_phc(phc);
    if (!parsed) return false;
    std::vector<unsigned char> computed(parsed->hash.size());
    const int rc =
        argon2_hash(parsed->t, parsed->m, parsed->p, password.data(), password.size(), parsed->salt.data(),
                    parsed->salt.size(), computed.data(), computed.size(), nullptr, 0, parsed->type, parsed->version);
    if (rc != ARGON2_OK) return false;
    // The time this comparison takes does not depend on where the first difference lies.
    const bool same = CRYPTO_memcmp(computed.data(), parsed->hash.data(), computed.size()) == 0;
    OPENSSL_cleanse(computed.data(), computed.size());
    return same;
  } catch (...) {
    return false;  // allocation failure: a hash that cannot be checked does not match
  }
}

}  // namespace vz::crypto
