/*
 * Does int64 arithmetic that reports overflow as an error, limits what may be stored, and prints
 * amounts as decimal text.
 */
#include "core/money.h"

#include <fmt/format.h>

namespace vz::money {

Result<void> check_stored(std::int64_t amount) {
  if (amount > kMaxStoredAmount || amount < -kMaxStoredAmount) return fail(std::string{kAmountTooLarge});
  return {};
}

Result<std::int64_t> add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return fail(std::string{kAmountTooLarge});
  return r;
}

Result<std::int64_t> sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return fail(std::string{kAmountTooLarge});
  return r;
}

// The result is not rescaled: 150 times 200 gives 30000, so a product of two values in hundredths
// is in ten-thousandths.
Result<std::int64_t> mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return fail(std::string{kAmountTooLarge});
  return r;
}

std::string format(std::int64_t minor) {
  // Work in unsigned magnitude so INT64_MIN formats too.
  const bool negative = minor < 0;
  const std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(minor) : static_cast<std::uint64_t>(minor);
  // The sign is printed apart because the whole part may be zero: -5 splits into 0 and 5.
  return fmt::format("{}{}.{:02}", negative ? "-" : "", mag / 100, mag % 100);
}

}  // namespace vz::money
