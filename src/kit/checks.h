// The input refusals that many commands share, each rule with its one text, checked before the
// lock so a refused call never waits for the database.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/money.h"
#include "core/result.h"

namespace vz::cmd {

inline constexpr std::string_view kQuantityBelowOne = "الكمية يجب أن تكون أكبر من صفر";
inline constexpr std::string_view kNegativeAmount = "المبلغ لا يمكن أن يكون سالباً";
inline constexpr std::string_view kAmountBelowOne = "المبلغ يجب أن يكون أكبر من صفر";

// An amount that moves money (a payment, an expense, a transfer) is above zero.
inline Result<void> require_positive_amount(std::int64_t amount) {
  if (amount < 1) return fail(std::string{kAmountBelowOne});
  return {};
}

// A paid or spent amount: above zero, then within what a row may store.
inline Result<void> check_paid_amount(std::int64_t amount) {
  TRY(require_positive_amount(amount));
  return money::check_stored(amount);
}

// An amount that may be zero (a default, a discount) but is never negative, within what a row may
// store.
inline Result<void> check_unsigned_amount(std::int64_t amount) {
  if (amount < 0) return fail(std::string{kNegativeAmount});
  return money::check_stored(amount);
}

}  // namespace vz::cmd
