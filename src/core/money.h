// Money and quantities are int64 minor units (1/100 of the currency unit). Arithmetic is checked:
// an overflow is refused with the user-facing text kAmountTooLarge, never wrapped.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vz::money {

inline constexpr std::string_view kAmountTooLarge = "المبلغ كبير جداً";

Result<std::int64_t> add(std::int64_t a, std::int64_t b);
Result<std::int64_t> sub(std::int64_t a, std::int64_t b);
Result<std::int64_t> mul(std::int64_t a, std::int64_t b);

// The one formatter for amounts in messages: minor/100 with two decimals, "." and no grouping,
// a leading "-" for negatives: 105 -> "1.05", -5 -> "-0.05".
std::string format(std::int64_t minor);

}  // namespace vz::money
