#pragma once
#include <string>
#include <string_view>

namespace vz {
// Removes Unicode White_Space code points at both ends only (U+0009-000D, 0020, 0085, 00A0, 1680,
// 2000-200A, 2028, 2029, 202F, 205F, 3000). Zero-width characters are not white space and stay;
// bytes that are not valid UTF-8 are left as they are.
std::string_view trim(std::string_view s);
// True when s is valid UTF-8.
bool is_valid_utf8(std::string_view s);
// s with every invalid UTF-8 sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view s);
}  // namespace vz
