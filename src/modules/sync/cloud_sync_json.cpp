/*
 * Turns a reply body into a JSON value or a failure result, and reads parts of it through lookups
 * that answer none or a fallback text instead of throwing, so a caller can probe a body of any
 * shape.
 */
#include "modules/sync/cloud_sync_json.h"

#include <limits>

namespace vz::cmd {

Result<nlohmann::json> parse_sync_body(const std::string& text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string{"فشل تحليل الاستجابة: "} + e.what());
  }
}

const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  // The pointer aims into `value`, so it is good only while that object lives unchanged.
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::int64_t> json_exact_int(const nlohmann::json& value) {
  // The parser stores a non-negative literal as unsigned, and is_number_integer() is true for
  // those too, so this test must come first: 2^63 is refused here, where a plain signed read would
  // turn it negative.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::string sync_error_text(const nlohmann::json& body) {
  const nlohmann::json* e = json_member(body, "error");
  return e && e->is_string() ? e->get<std::string>() : std::string{"خطأ غير معروف"};
}

}  // namespace vz::cmd
