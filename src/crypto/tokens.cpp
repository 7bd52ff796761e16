#include "crypto/tokens.h"

// Placeholder until sign-in lands.
namespace vz::crypto {
Result<void> init_token_secret(const std::filesystem::path&, const std::optional<std::string>&) { return {}; }
}  // namespace vz::crypto
