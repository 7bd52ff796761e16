// Sealed payloads: the one encrypted byte format of backup files and of the stored backup-server
// token. Layout: magic ("QEVBK1" or "QEVCFG1") || 12-byte random nonce || AES-256-GCM ciphertext ||
// 16-byte tag. No associated data and no length field: the magic is compared, not authenticated.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/result.h"
#include "crypto/secrets.h"

namespace vz::crypto {

inline constexpr std::string_view kBackupMagic = "QEVBK1";
inline constexpr std::string_view kConfigMagic = "QEVCFG1";
// What the interface sees in place of a non-empty backup-server token: fixed, so it tells nothing.
inline constexpr std::string_view kTokenMask = "••••••••";

inline constexpr std::string_view kSecretsUnset = "لم يتم تهيئة أسرار النسخ الاحتياطي";
inline constexpr std::string_view kSealedFormatInvalid = "تنسيق حمولة مشفرة غير صالح";
inline constexpr std::string_view kDecryptFailed = "فشل فك التشفير";
inline constexpr std::string_view kEncryptFailed = "فشل التشفير";
inline constexpr std::string_view kStoredTokenNotBase64 = "رمز السحابة المخزن غير صالح";
inline constexpr std::string_view kStoredTokenNotUtf8 = "الرمز المخزن ليس UTF-8 صالح";

// SHA-256 of the plain concatenation of parts: no separator, no length prefix.
Key32 derive_key(std::initializer_list<std::string_view> parts);
inline std::string_view key_bytes(const Key32& key) { return {reinterpret_cast<const char*>(key.data()), key.size()}; }

// magic || nonce || ciphertext || tag, with a fresh nonce every call. Plaintexts over 2^36 bytes are
// refused ("فشل التشفير"); an empty one is fine.
Result<std::string> seal_payload(const Key32& key, std::string_view magic, std::string_view plaintext);
// Input not longer than magic + 12 or not starting with magic: "تنسيق حمولة مشفرة غير صالح". A rest
// shorter than the tag, or a tag that does not verify: "فشل فك التشفير", with no plaintext.
Result<std::string> open_payload(const Key32& key, std::string_view magic, std::string_view sealed);

// Backup files, under SHA-256(backup_secret || tenant || clear token), magic "QEVBK1". An empty key
// cell gives "لم يتم تهيئة أسرار النسخ الاحتياطي".
Result<std::string> seal_backup_file(std::string_view tenant_id, std::string_view token, std::string_view file);
Result<std::string> open_backup_file(std::string_view tenant_id, std::string_view token, std::string_view sealed);

// The stored backup-server token: base64 (padded) of a "QEVCFG1" payload under
// SHA-256(cloud_config_secret || tenant).
Result<std::string> seal_stored_token(std::string_view tenant_id, std::string_view token);
// Strict base64 ("رمز السحابة المخزن غير صالح"), then the envelope (open_payload's texts), then
// UTF-8 ("الرمز المخزن ليس UTF-8 صالح").
Result<std::string> open_stored_token(std::string_view tenant_id, std::string_view stored);

}  // namespace vz::crypto
