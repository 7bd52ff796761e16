// JSON text: the one JSON value type of the command code, the writer that appends an answer's text
// field by field, and the dump that never throws.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vz::cmd {

using Json = nlohmann::ordered_json;

// Appends JSON text to a string, byte for byte as the library's compact dump writes the same value
// (texts unescaped beyond what JSON requires, control characters as \u00xx, invalid UTF-8 replaced by
// U+FFFD, doubles in shortest round-trip form, non-finite doubles as null). Answers are written
// through it field by field, so no JSON tree is built for them.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}
  void null() { out_.append("null", 4); }
  void boolean(bool v) { v ? out_.append("true", 4) : out_.append("false", 5); }
  void integer(std::int64_t v);
  void number(double v);
  void text(std::string_view s);
  // As text(), for a text known to be valid UTF-8: false, with the text cut back to where it was, when
  // it is not.
  bool valid_text(std::string_view s);
  void json(const Json& j);  // a value a handler built as a tree
  void punct(char c) { out_.push_back(c); }
  // Bytes already in JSON form (a key text made once, see key_texts).
  void raw(std::string_view json) { out_.append(json); }
  void key(std::string_view k) {
    text(k);
    out_.push_back(':');
  }
  std::string& out() { return out_; }

 private:
  std::string& out_;
};

// Dumps JSON with invalid UTF-8 replaced by U+FFFD (the strict dump would throw).
std::string dump(const Json& j);

}  // namespace vz::cmd
