// Reading the JSON bodies of the owner's server, shared by the restore pull and the snapshot push:
// the body itself, one member of an object, an exact integer and the server's own error text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace vz::cmd {

// The reply body as JSON; failure "فشل تحليل الاستجابة: " + the parser's words.
Result<nlohmann::json> parse_sync_body(const std::string& text);

// The member `key` of an object; none when `value` is not an object or has no such member.
const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key);

// A JSON integer within the signed 64-bit range; none for anything else (2.0, "5", 2^63 included).
std::optional<std::int64_t> json_exact_int(const nlohmann::json& value);

// The "error" string of a failing reply's body, else "خطأ غير معروف".
std::string sync_error_text(const nlohmann::json& body);

}  // namespace vz::cmd
