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
// Code points in s; a byte that is not valid UTF-8 counts as one.
std::size_t code_point_count(std::string_view s);
// True when s holds a control character: U+0000-001F, U+007F or U+0080-009F. With
// allow_line_breaks, tab, line feed and carriage return are not counted.
bool has_control_character(std::string_view s, bool allow_line_breaks);
}  // namespace vz
