// Checks and bounds of values as sent that modules of several groups apply: a picture's base64 text,
// an id that becomes a file name, a list's LIMIT, and what every writer applies to what a user or
// caller typed, each rule with its one text that names the field: dates that are real calendar
// days, and texts within their length and free of control characters. A writer checks them before
// the lock, so a refused call writes nothing and never waits.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/result.h"
#include "frame/frame.h"

namespace vz::cmd {

// Why a text is not canonical padded base64 ("Invalid symbol 61, offset 3." and the like), or
// nothing when it is: the pictures and the logo tell the user which symbol is wrong.
std::optional<std::string> base64_fault(std::string_view text);

// Whether an id can serve as a file name: not empty, "." or "..", and free of "/", "\\", ":" and
// control characters.
bool plain_name(std::string_view id);

// A list LIMIT as bound: absent is the default, negative is the cap, the rest is clamped to 0..cap.
std::int64_t clamp_limit(std::optional<std::int64_t> limit, std::int64_t fallback);

inline constexpr std::string_view kBadDate = "تاريخ غير صالح: ";
inline constexpr std::string_view kControlCharacters = "النص يحتوي على رموز تحكم غير مسموح بها: ";

// The names that the date refusals give the fields.
inline constexpr std::string_view kExpiryDateField = "تاريخ الانتهاء";
inline constexpr std::string_view kInvoiceDateField = "تاريخ الفاتورة";
inline constexpr std::string_view kDueDateField = "تاريخ الاستحقاق";
inline constexpr std::string_view kPaymentDateField = "تاريخ الدفع";
inline constexpr std::string_view kPurchaseDateField = "تاريخ الشراء";
inline constexpr std::string_view kDisposalDateField = "تاريخ الاستبعاد";
inline constexpr std::string_view kExpenseDateField = "تاريخ المصروف";
inline constexpr std::string_view kReturnDateField = "تاريخ الإرجاع";
inline constexpr std::string_view kDateFromField = "من تاريخ";
inline constexpr std::string_view kDateToField = "إلى تاريخ";

// A typed business date, "YYYY-MM-DD" naming a real day: "تاريخ غير صالح: {label}".
Result<void> check_date(std::string_view value, std::string_view label);
// The same for an optional date; absent passes.
Result<void> check_date(const std::optional<std::string>& value, std::string_view label);
inline Result<void> check_date(const std::string& value, std::string_view label) {
  return check_date(std::string_view{value}, label);
}
// A list filter's bound: absent or blank, or a date alone or followed by a time
// ("2026-03-01T23:59:59").
Result<void> check_date_bound(const std::optional<std::string>& value, std::string_view label);

// The statement fragment that is true when `column` holds a real "YYYY-MM-DD" day, the SQL side of
// is_calendar_date: the day count of an impossible date ("2026-02-30") reads back as another date.
// Stored rows from older files are judged by it.
inline std::string calendar_date_sql(std::string_view column) {
  return "(DATE(julianday(" + std::string{column} + ")) IS " + std::string{column} + ")";
}

// Both bounds of a list filter; a blank bound is no bound.
Result<void> check_date_range(const std::optional<std::string>& date_from, const std::optional<std::string>& date_to);

// What a text holds decides its limit: names and codes 200 characters, notes, descriptions, reasons
// and receipt headers and footers 2,000 (line breaks and tabs allowed), addresses 500, barcodes 64.
enum class TextKind { name, note, address, barcode };
// The kind a record field's key calls for, and the label its refusals show.
TextKind text_kind_of(std::string_view key);
std::string text_label_of(std::string_view key);

// "النص أطول من الحد المسموح ({max} حرفاً): {label}", or the control-character text above.
Result<void> check_text(std::string_view value, TextKind kind, std::string_view label);
Result<void> check_text(const std::optional<std::string>& value, TextKind kind, std::string_view label);
inline Result<void> check_text(const std::string& value, TextKind kind, std::string_view label) {
  return check_text(std::string_view{value}, kind, label);
}

// Every text field of a record, and of the records in its lists, checked by its key's kind.
template <Record R>
Result<void> check_record_texts(const R& record);

namespace detail {
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class M>
Result<void> check_member_text(const M& value, std::string_view key) {
  if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, std::optional<std::string>>) {
    return check_text(value, text_kind_of(key), text_label_of(key));
  } else if constexpr (Record<M>) {
    return check_record_texts(value);
  } else if constexpr (is_vector<M>::value) {
    for (const auto& element : value) TRY(check_member_text(element, key));
    return {};
  } else {
    return {};
  }
}
}  // namespace detail

template <Record R>
Result<void> check_record_texts(const R& record) {
  Result<void> out;
  for_each_field(describe_record<R>(), [&](const auto& f, std::size_t) {
    if (out) out = detail::check_member_text(record.*(f.member), f.name);
  });
  return out;
}

}  // namespace vz::cmd
