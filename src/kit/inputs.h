// Checks and bounds of values as sent that modules of several groups apply: a picture's base64 text,
// an id that becomes a file name, a list's LIMIT.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vz::cmd {

// Why a text is not canonical padded base64 ("Invalid symbol 61, offset 3." and the like), or
// nothing when it is: the pictures and the logo tell the user which symbol is wrong.
std::optional<std::string> base64_fault(std::string_view text);

// Whether an id can serve as a file name: not empty, "." or "..", and free of "/", "\\", ":" and
// control characters.
bool plain_name(std::string_view id);

// A list LIMIT as bound: absent is the default, negative is the cap, the rest is clamped to 0..cap.
std::int64_t clamp_limit(std::optional<std::int64_t> limit, std::int64_t fallback);

}  // namespace vz::cmd
