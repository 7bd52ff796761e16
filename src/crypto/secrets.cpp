#include "crypto/secrets.h"

// Placeholder until the shell's key handling lands.
namespace vz::crypto {
bool set_token_secret(std::string) { return false; }
std::optional<std::string> token_secret() { return std::nullopt; }
bool set_cloud_config_secret(const Key32&) { return false; }
std::optional<Key32> cloud_config_secret() { return std::nullopt; }
bool set_backup_secret(const Key32&) { return false; }
std::optional<Key32> backup_secret() { return std::nullopt; }
std::optional<std::string> read_key_file(const std::filesystem::path&) { return std::nullopt; }
Result<void> write_key_file(const std::filesystem::path&, std::string_view) { return fail("not built"); }
Result<Key32> load_secret_key(const std::filesystem::path&, const std::optional<std::string>&, std::string_view) {
  return fail("not built");
}
}  // namespace vz::crypto
