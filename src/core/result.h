// Failures are values: every fallible function returns Result<T>, an error being its user-facing text.
#pragma once
#include <expected>
#include <string>
#include <utility>

namespace vz {

// [[nodiscard]]: a dropped Result is a dropped failure, and the build refuses it (-Werror=unused-result).
// An intended discard says so with (void).
template <class T>
class [[nodiscard]] Result : public std::expected<T, std::string> {
  using Base = std::expected<T, std::string>;

 public:
  using Base::Base;
  Result(const Base& b) : Base(b) {}
  Result(Base&& b) : Base(std::move(b)) {}
};

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace vz

// Unwraps a Result or returns its error from the enclosing function. Works for Result<void> too.
#define TRY(expr)                                                 \
  ({                                                              \
    auto _vz_r = (expr);                                          \
    if (!_vz_r) return std::unexpected(std::move(_vz_r.error())); \
    ::vz::detail::unwrap(std::move(_vz_r));                       \
  })

namespace vz::detail {
template <class T>
T unwrap(std::expected<T, std::string>&& r) {
  return std::move(*r);
}
inline void unwrap(std::expected<void, std::string>&&) {}
}  // namespace vz::detail
