// Process secrets: three set-once cells and the key files that back them.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vz::crypto {

using Key32 = std::array<std::uint8_t, 32>;

// Set-once cells: the first store wins; later stores are dropped silently (false); nothing clears them.
bool set_token_secret(std::string bytes);  // any length
std::optional<std::string> token_secret();
bool set_cloud_config_secret(const Key32& key);
std::optional<Key32> cloud_config_secret();
bool set_backup_secret(const Key32& key);
std::optional<Key32> backup_secret();

// Reads a whole key file; nullopt when it does not exist or cannot be read.
std::optional<std::string> read_key_file(const std::filesystem::path& file);
// Writes bytes to file with mode 0600 through a temp file and a rename.
Result<void> write_key_file(const std::filesystem::path& file, std::string_view bytes);
// The one key-file rule of every process secret: the whole file when it holds at least 32 bytes,
// otherwise 32 fresh random bytes written as its whole contents (0600) and returned. The error is
// the cause alone; each caller puts its own message in front.
Result<std::string> read_or_create_key_file(const std::filesystem::path& file);

// The 32-byte key of a backup secret: SHA-256 of the trimmed variable when it is valid UTF-8 and
// non-empty after trimming (file untouched); else the first 32 bytes of a file of at least 32 bytes;
// else 32 fresh random bytes written to the file. A failed write, or a file that exists but cannot be
// read (never overwritten: that would orphan what the old key sealed), gives
// "فشل حفظ المفتاح السري للنسخ الاحتياطي: " + cause.
Result<Key32> load_secret_key(const std::filesystem::path& folder, const std::optional<std::string>& variable,
                              std::string_view file_name);

}  // namespace vz::crypto
