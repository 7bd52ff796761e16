// Refusals that more than one module group gives for the same fault, each with its one text.
#pragma once
#include <string_view>

namespace vz::cmd {

inline constexpr std::string_view kBatchNotFound = "الدفعة غير موجودة";
inline constexpr std::string_view kAccountMissingOrInactive = "الحساب غير موجود أو غير نشط";
inline constexpr std::string_view kInvoiceNotFound = "الفاتورة غير موجودة";
// A branch id that names no branch of the tenant (another tenant's included).
inline constexpr std::string_view kBranchNotFound = "الفرع غير موجود";

}  // namespace vz::cmd
