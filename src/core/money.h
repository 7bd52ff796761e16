// Money and quantities are int64 minor units (1/100 of the currency unit). Arithmetic is checked:
// an overflow is refused with the user-facing text kAmountTooLarge, never wrapped.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vz::money {

inline constexpr std::string_view kAmountTooLarge = "المبلغ كبير جداً";

// The largest amount a command stores: 10^13 minor units (100 billion in the major unit). Any branch
// sum of fewer than 900,000 stored amounts then fits in int64.
inline constexpr std::int64_t kMaxStoredAmount = 10'000'000'000'000;

// Refuses an amount to be stored above kMaxStoredAmount, or below -kMaxStoredAmount, with
// kAmountTooLarge. A writer checks its own floor (no negative price, say) before this.
Result<void> check_stored(std::int64_t amount);

Result<std::int64_t> add(std::int64_t a, std::int64_t b);
Result<std::int64_t> sub(std::int64_t a, std::int64_t b);
Result<std::int64_t> mul(std::int64_t a, std::int64_t b);

// The one formatter for amounts in messages: minor/100 with two decimals, "." and no grouping,
// a leading "-" for negatives: 105 -> "1.05", -5 -> "-0.05".
std::string format(std::int64_t minor);

}  // namespace vz::money
