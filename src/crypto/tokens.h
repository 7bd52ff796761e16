// Session tokens signed with the token secret.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace vz::crypto {

// Loads the token secret into its set-once cell: the trimmed QEV_TOKEN_SECRET bytes when given and
// non-blank, else "token_secret.key" in the data folder (used whole when it holds at least 32 bytes,
// otherwise rewritten with 32 random bytes).
Result<void> init_token_secret(const std::filesystem::path& data_dir, const std::optional<std::string>& variable);

}  // namespace vz::crypto
