// Session tokens signed with the token secret.
//
// A token is "<user id>:<expiry seconds>.<64 lower-case hex digits of HMAC-SHA256(key, payload)>",
// where the key is the user's session key: the process secret bound to the user's current password
// hash, so a new password ends every token issued before it. The back end keeps no record of
// issued tokens, only of the ones signed out before their expiry (the revoked-token file).
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vz::crypto {

inline constexpr std::int64_t kTokenLifetimeSeconds = 2'592'000;  // 30 days
inline constexpr std::string_view kTokenSecretFile = "token_secret.key";
inline constexpr std::string_view kTokenSecretUnset =
    "لم يتم تهيئة المفتاح السري للرموز — استدع init_token_secret أولاً";

// Loads the token secret into its set-once cell: the trimmed QEV_TOKEN_SECRET bytes when given and
// non-blank, else "token_secret.key" in the data folder (used whole when it holds at least 32 bytes,
// otherwise rewritten with 32 random bytes).
Result<void> init_token_secret(const std::filesystem::path& data_dir, const std::optional<std::string>& variable);

// What init_token_secret would store, without touching the cell (the file may be rewritten).
// Failure: "فشل حفظ المفتاح السري للرموز: " + cause when a new key file cannot be written.
Result<std::string> load_token_secret(const std::filesystem::path& data_dir,
                                      const std::optional<std::string>& variable);

inline constexpr std::string_view kTokenExpired = "انتهت صلاحية الرمز";

// The key that signs a user's tokens: HMAC-SHA256 of the password hash under the process secret.
std::string session_key(std::string_view secret, std::string_view password_hash);

// What a user's tokens are bound to, given where this file says password_hash: the hash alone while
// the user's session counter is 0 (so tokens issued before the counter existed still open their
// session), else the hash and the counter. Raising the counter (a switch-off) ends every token
// issued before, and switching the user on again does not bring them back.
std::string token_binding(std::string_view password_hash, std::int64_t session_epoch);

// A token for user_id expiring at the given second (kTokenLifetimeSeconds from now when absent),
// signed with the session key of password_hash. Fails with kTokenSecretUnset when
// init_token_secret has not run.
Result<std::string> issue_token(std::string_view user_id, std::string_view password_hash,
                                std::optional<std::int64_t> expiry = std::nullopt);

// The user id a token names, not yet verified: what the caller needs to find the password hash.
// No "." → "تنسيق الرمز غير صالح"; a payload without ":" → "حمولة الرمز غير صالحة".
Result<std::string> claimed_token_user(std::string_view token);

// The user id of a genuine, unexpired token signed with the session key of password_hash. Checks in
// this order, first failure wins:
//   no "."                          → "تنسيق الرمز غير صالح"
//   signature (exact lower-case hex) → "توقيع الرمز غير صالح"
//   payload not two ":" pieces      → "حمولة الرمز غير صالحة"
//   expiry not a signed i64         → "تاريخ انتهاء غير صالح"
//   now past expiry                 → kTokenExpired  (the expiry second itself is valid)
Result<std::string> verify_token(std::string_view token, std::string_view password_hash);

// The same two operations with an explicit key and clock (seconds since the epoch).
std::string sign_token_payload(std::string_view key, std::string_view payload);
Result<std::string> verify_token_with(std::string_view key, std::string_view token, std::int64_t now);

// The expiry second a token names, unverified; nullopt when it names none.
std::optional<std::int64_t> token_expiry(std::string_view token);

// ---- revoked tokens -----------------------------------------------------------------------------
// Tokens signed out before their expiry, kept as SHA-256 digests (hex) with their expiry second, one
// "<expiry> <digest>" line each, in a 0600 file of the data folder.
inline constexpr std::string_view kRevokedTokensFile = "revoked_tokens";
using RevokedTokenMap = std::map<std::string, std::int64_t>;  // digest → expiry second

std::string token_digest(std::string_view token);
// The entries of the file still unexpired at now; a missing file or a malformed line is skipped.
RevokedTokenMap read_revoked_tokens(const std::filesystem::path& file, std::int64_t now);
// Replaces the file whole (temp file, fsync, rename, 0600). The error is the cause alone.
Result<void> write_revoked_tokens(const std::filesystem::path& file, const RevokedTokenMap& tokens);
// Seconds since the epoch, the clock of token expiries.
std::int64_t unix_seconds_now();

}  // namespace vz::crypto
