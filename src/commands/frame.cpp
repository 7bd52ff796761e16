/*
 * Turns argument text into JSON that still shows repeated keys, and supplies the lookups, number
 * checks and error texts used while a command's parameters are decoded. The text is parsed once,
 * each parameter is then looked up by key, and a value of the wrong kind is described back to the
 * caller. The handler runs inside a guard, so an escaping exception also ends as an ordinary error
 * answer.
 */
#include "commands/frame.h"

#include <charconv>
#include <limits>

#include "core/log.h"

namespace vz::cmd {
namespace {

// Builds ordered_json from SAX events, appending object members directly to the underlying vector so
// that a key sent twice is kept twice (ordered_json's own insert would merge them).
class KeepAllKeys : public nlohmann::json_sax<Json> {
 public:
  explicit KeepAllKeys(Json& root) : root_(root) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  using Members = std::vector<std::pair<const std::string, Json>>;

  // Stores a value where the parse currently stands: as the root, at the end of the open array, or
  // under the key read last. The returned pointer stays valid while its container is open, because
  // the parent's vector grows again only after the child has closed.
  Json* place(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.get_ref<Json::array_t&>().push_back(std::move(v));
      return &top.get_ref<Json::array_t&>().back();
    }
    auto& members = static_cast<Members&>(top.get_ref<Json::object_t&>());
    members.emplace_back(std::move(key_), std::move(v));
    return &members.back().second;
  }
  bool put(Json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Json&& container) {
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> stack_;
  std::string key_;
};

std::string format_float(double v) {
  // Shortest round-trip digits in plain notation, with a decimal point always shown: 5.0, 12.5.
  char buf[400];
  // Plain notation can be long: the largest double has 309 digits before the point and the
  // smallest need over 320 characters, so 400 leaves room.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace

Result<Json> parse_arguments(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return Json::object();
  Json root;
  KeepAllKeys handler(root);
  // The final true demands that the whole text be consumed, so trailing characters after the
  // object are refused.
  const bool ok = Json::sax_parse(text.begin(), text.end(), &handler, nlohmann::detail::input_format_t::json, true);
  if (!ok || !root.is_object()) return fail(std::string{kNotJsonObject});
  return root;
}

// Searches from the back because the parser keeps repeats: for {"a":1,"a":2} the answer is 2.
const Json* find_last(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto& members = object.get_ref<const Json::object_t&>();
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

std::string describe_found(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string{"boolean `"} + (j.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(j.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(j.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_float(j.get<double>()) + "`";
    case Json::value_t::string: return "string " + dump(j);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "bytes";
  }
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string{expected};
}

// The parser delivers 5 as unsigned and -5 as signed, so both kinds are accepted.
// 9223372036854775808 is one above the int64 maximum and gets the invalid value text; 5.0 is a
// floating point number and is refused as the wrong type.
Result<std::int64_t> Codec<std::int64_t>::decode(const Json& j) {
  if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<std::int64_t>();
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail("invalid value: integer `" + std::to_string(u) + "`, expected i64");
    return static_cast<std::int64_t>(u);
  }
  return fail(invalid_type(j, expected()));
}

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string{key} + "` for command `" + std::string{command} + "`: " + std::string{reason};
}

// Becomes the reason inside invalid_args, so the command's name appears twice in the full text.
std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string{command} + " missing required key " + std::string{key};
}

Answer error_answer(std::string text) { return Answer{false, Json(std::move(text))}; }

// The exception's own text goes to the log only; the caller gets the fixed message. The second
// catch covers thrown values that are not std::exception.
Answer guarded(std::string_view command, const std::function<Answer()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    log::get("commands")->error("command {} failed unexpectedly: {}", command, e.what());
  } catch (...) {
    log::get("commands")->error("command {} failed unexpectedly", command);
  }
  return error_answer(std::string{kInternalFailure});
}

}  // namespace vz::cmd
