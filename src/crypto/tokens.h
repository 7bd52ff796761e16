// Session tokens signed with the token secret.
//
// A token is "<user id>:<expiry seconds>.<64 lower-case hex digits of HMAC-SHA256(secret, payload)>".
// The back end keeps no record of issued tokens: one stays valid until its expiry.
#pragma once
#include <cstdint>
#include <filesystem>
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
Result<std::string> load_token_secret(const std::filesystem::path& data_dir, const std::optional<std::string>& variable);

// A token for user_id expiring kTokenLifetimeSeconds from now, signed with the process secret.
// Fails with kTokenSecretUnset when init_token_secret has not run.
Result<std::string> issue_token(std::string_view user_id);

// The user id of a genuine, unexpired token. Checks in this order, first failure wins:
//   no "."                          → "تنسيق الرمز غير صالح"
//   signature (exact lower-case hex) → "توقيع الرمز غير صالح"
//   payload not two ":" pieces      → "حمولة الرمز غير صالحة"
//   expiry not a signed i64         → "تاريخ انتهاء غير صالح"
//   now past expiry                 → "انتهت صلاحية الرمز"  (the expiry second itself is valid)
Result<std::string> verify_token(std::string_view token);

// The same two operations with an explicit secret and clock (seconds since the epoch).
std::string sign_token_payload(std::string_view secret, std::string_view payload);
Result<std::string> verify_token_with(std::string_view secret, std::string_view token, std::int64_t now);

}  // namespace vz::crypto
