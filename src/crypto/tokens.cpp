#include "crypto/tokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <chrono>
#include <limits>
#include <sstream>

#include "core/log.h"
#include "core/random.h"  // to_hex
#include "core/text.h"
#include "crypto/secrets.h"

namespace vz::crypto {
namespace {

constexpr std::size_t kAdvisedSecretBytes = 32;
// Domain label of the session key, so it can never equal a MAC made for any other purpose.
constexpr std::string_view kSessionKeyLabel{"vavarazi session key\0", 21};

std::string hmac_raw(std::string_view secret, std::string_view payload) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // An empty key is legal for HMAC; OpenSSL wants a non-null pointer all the same.
  static const unsigned char kEmpty = 0;
  const void* key = secret.empty() ? static_cast<const void*>(&kEmpty) : secret.data();
  HMAC(EVP_sha256(), key, static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(payload.data()),
       payload.size(), mac, &len);
  return std::string(reinterpret_cast<const char*>(mac), len);
}

std::string hmac_hex(std::string_view secret, std::string_view payload) {
  const auto mac = hmac_raw(secret, payload);
  return to_hex(mac.data(), mac.size());
}

// An optional sign, then one or more ASCII digits, within the range of int64.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulate as a negative number so that INT64_MIN is reachable.
  std::int64_t v = 0;
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const int d = c - '0';
    if (v < (kMin + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (!negative) {
    if (v == kMin) return std::nullopt;
    v = -v;
  }
  return v;
}

Result<std::string> secret_from_file(const std::filesystem::path& data_dir) {
  // A file of 32 bytes or more is used whole: cutting it would silently change every signature.
  auto secret = read_or_create_key_file(data_dir / kTokenSecretFile);
  if (!secret) return fail("فشل حفظ المفتاح السري للرموز: " + secret.error());
  return std::move(*secret);
}

}  // namespace

Result<std::string> load_token_secret(const std::filesystem::path& data_dir,
                                      const std::optional<std::string>& variable) {
  // Unlike the backup keys, the variable's bytes are the secret as they are: no hashing, any length.
  if (variable && is_valid_utf8(*variable)) {
    const auto trimmed = trim(*variable);
    if (!trimmed.empty()) return std::string{trimmed};
  }
  return secret_from_file(data_dir);
}

Result<void> init_token_secret(const std::filesystem::path& data_dir, const std::optional<std::string>& variable) {
  auto secret = TRY(load_token_secret(data_dir, variable));
  if (secret.size() < kAdvisedSecretBytes)
    log::get("auth")->warn("the token secret is shorter than {} bytes; a longer one is advised", kAdvisedSecretBytes);
  set_token_secret(std::move(secret));  // set-once: a secret stored earlier stays
  return {};
}

std::string sign_token_payload(std::string_view secret, std::string_view payload) {
  std::string token{payload};
  token += '.';
  token += hmac_hex(secret, payload);
  return token;
}

Result<std::string> verify_token_with(std::string_view secret, std::string_view token, std::int64_t now) {
  const auto dot = token.rfind('.');
  if (dot == std::string_view::npos) return fail("تنسيق الرمز غير صالح");
  const auto payload = token.substr(0, dot);
  const auto signature = token.substr(dot + 1);
  const auto expected = hmac_hex(secret, payload);
  // Constant time over the expected length, so the comparison leaks nothing about the right digits.
  if (signature.size() != expected.size() || CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) != 0)
    return fail("توقيع الرمز غير صالح");
  const auto colon = payload.find(':');
  if (colon == std::string_view::npos || payload.find(':', colon + 1) != std::string_view::npos)
    return fail("حمولة الرمز غير صالحة");
  const auto expiry = parse_i64(payload.substr(colon + 1));
  if (!expiry) return fail("تاريخ انتهاء غير صالح");
  if (now > *expiry) return fail("انتهت صلاحية الرمز");
  return std::string{payload.substr(0, colon)};
}

std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string session_key(std::string_view secret, std::string_view password_hash) {
  std::string message{kSessionKeyLabel};
  message += password_hash;
  return hmac_raw(secret, message);
}

std::string token_binding(std::string_view password_hash, std::int64_t session_epoch) {
  if (session_epoch == 0) return std::string{password_hash};
  // A unit separator never occurs in a password hash's text.
  return std::string{password_hash} + "\x1f" + std::to_string(session_epoch);
}

Result<std::string> issue_token(std::string_view user_id, std::string_view password_hash,
                                std::optional<std::int64_t> expiry) {
  const auto secret = token_secret();
  if (!secret) return fail(std::string{kTokenSecretUnset});
  const std::int64_t until = expiry.value_or(unix_seconds_now() + kTokenLifetimeSeconds);
  const std::string payload = std::string{user_id} + ":" + std::to_string(until);
  return sign_token_payload(session_key(*secret, password_hash), payload);
}

Result<std::string> claimed_token_user(std::string_view token) {
  const auto dot = token.rfind('.');
  if (dot == std::string_view::npos) return fail("تنسيق الرمز غير صالح");
  const auto payload = token.substr(0, dot);
  const auto colon = payload.find(':');
  if (colon == std::string_view::npos) return fail("حمولة الرمز غير صالحة");
  return std::string{payload.substr(0, colon)};
}

Result<std::string> verify_token(std::string_view token, std::string_view password_hash) {
  const auto secret = token_secret();
  if (!secret) return fail(std::string{kTokenSecretUnset});
  return verify_token_with(session_key(*secret, password_hash), token, unix_seconds_now());
}

std::optional<std::int64_t> token_expiry(std::string_view token) {
  const auto dot = token.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto payload = token.substr(0, dot);
  const auto colon = payload.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return parse_i64(payload.substr(colon + 1));
}

std::string token_digest(std::string_view token) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  return to_hex(digest, sizeof digest);
}

RevokedTokenMap read_revoked_tokens(const std::filesystem::path& file, std::int64_t now) {
  RevokedTokenMap out;
  const auto text = read_key_file(file);
  if (!text) return out;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    const auto expiry = parse_i64(std::string_view{line}.substr(0, space));
    const std::string digest = line.substr(space + 1);
    if (!expiry || digest.size() != 2 * SHA256_DIGEST_LENGTH) continue;
    // An expired token is refused by its expiry anyway; keeping it would only grow the file.
    if (*expiry >= now) out[digest] = *expiry;
  }
  return out;
}

Result<void> write_revoked_tokens(const std::filesystem::path& file, const RevokedTokenMap& tokens) {
  std::string text;
  for (const auto& [digest, expiry] : tokens) text += std::to_string(expiry) + " " + digest + "\n";
  return write_key_file(file, text);
}

}  // namespace vz::crypto
