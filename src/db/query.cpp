/*
 * Collects optional SQL conditions with numbered placeholders, then binds their values in the
 * order they were added.
 */
#include "db/query.h"

#include "core/text.h"

namespace vz::db {

void Filters::add(std::string_view fragment, Value value) {
  const std::string number = std::to_string(next());
  // Each '?' of one fragment gets the same number, so a single value serves them all: with 3, "a =
  // ? OR b = ?" becomes "a = ?3 OR b = ?3".
  for (char c : fragment) {
    sql_ += c;
    if (c == '?') sql_ += number;
  }
  values_.push_back(std::move(value));
}

void Filters::add_text(std::string_view fragment, const std::optional<std::string>& text) {
  if (text && !text->empty()) add(fragment, Value{*text});
}

void Filters::add_text(std::string_view fragment, const std::optional<std::string>& text, std::string bound) {
  // `text` only decides whether the condition applies; `bound` is the value compared.
  if (text && !text->empty()) add(fragment, Value{std::move(bound)});
}

Result<void> Filters::bind(Statement& s) const {
  int index = first_;
  for (const auto& v : values_) {
    TRY(std::visit([&](const auto& x) { return s.bind(index, x); }, v));
    ++index;
  }
  return {};
}

std::optional<std::string> trimmed_or_null(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t{trim(*text)};
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace vz::db
