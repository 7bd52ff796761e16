/*
 * Checks the dates and texts in a command's input; a refusal is a failure whose text ends with the
 * field's label. For a text, text_kind_of picks a kind from the field's key, and check_text
 * applies the length and line break rule that limit_of gives for that kind. The caller passes the
 * label, which text_label_of can supply from the same key. Nothing here keeps state, and each
 * check stops at the first rule broken.
 */
#include "kit/input.h"

#include <array>
#include <utility>

#include "core/text.h"
#include "core/time.h"

namespace vz::cmd {
namespace {

// max counts code points, not bytes: an Arabic letter takes two bytes in UTF-8 but uses up one.
struct Limit {
  std::size_t max;
  bool line_breaks;
};

Limit limit_of(TextKind kind) {
  switch (kind) {
    case TextKind::note: return {2000, true};
    case TextKind::address: return {500, false};
    case TextKind::barcode: return {64, false};
    case TextKind::name: break;
  }
  // The name kind breaks out of the switch to land here.
  return {200, false};
}

// Matches anywhere in the key, with exact case: "notes" has the part "note", "Notes" does not.
bool has_part(std::string_view key, std::string_view part) { return key.find(part) != std::string_view::npos; }

// The Arabic names of the fields that users type most; any other key is shown as it is sent.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kLabels{{
    {"name", "الاسم"},
    {"name_ar", "الاسم بالعربية"},
    {"trade_name", "الاسم التجاري"},
    {"trade_name_ar", "الاسم التجاري بالعربية"},
    {"generic_name", "الاسم العلمي"},
    {"generic_name_ar", "الاسم العلمي بالعربية"},
    {"barcode", "الباركود"},
    {"category", "الفئة"},
    {"unit", "الوحدة"},
    {"notes", "الملاحظات"},
    {"description", "الوصف"},
    {"reason", "السبب"},
    {"address", "العنوان"},
    {"phone", "الهاتف"},
    {"email", "البريد الإلكتروني"},
    {"batch_number", "رقم التشغيلة"},
    {"invoice_number", "رقم الفاتورة"},
    {"manufacturer", "الشركة المصنعة"},
    {"active_ingredient", "المادة الفعالة"},
    {"dosage_form", "الشكل الصيدلاني"},
    {"storage_conditions", "ظروف التخزين"},
    {"serial_number", "الرقم التسلسلي"},
    {"location", "الموقع"},
    {"code", "الرمز"},
}};

}  // namespace

Result<void> check_date(std::string_view value, std::string_view label) {
  if (!is_calendar_date(value)) return fail(std::string{kBadDate} + std::string{label});
  return {};
}

// Only an absent value is let through; a present one, even if empty, must pass the strict check.
Result<void> check_date(const std::optional<std::string>& value, std::string_view label) {
  if (!value) return {};
  return check_date(*value, label);
}

// Looser than check_date: blank text counts as no bound, and a timestamp passes too.
Result<void> check_date_bound(const std::optional<std::string>& value, std::string_view label) {
  if (value && !trim(*value).empty() && !is_date_or_timestamp(*value))
    return fail(std::string{kBadDate} + std::string{label});
  return {};
}

// When both bounds are bad, the refusal names the from field.
Result<void> check_date_range(const std::optional<std::string>& date_from, const std::optional<std::string>& date_to) {
  TRY(check_date_bound(date_from, kDateFromField));
  return check_date_bound(date_to, kDateToField);
}

// The order decides for keys with several parts: "address_note" is a note (2000, line breaks), not
// an address (500).
TextKind text_kind_of(std::string_view key) {
  if (has_part(key, "barcode")) return TextKind::barcode;
  if (has_part(key, "note") || has_part(key, "description") || has_part(key, "reason") || has_part(key, "header") ||
      has_part(key, "footer"))
    return TextKind::note;
  if (has_part(key, "address")) return TextKind::address;
  return TextKind::name;
}

std::string text_label_of(std::string_view key) {
  for (const auto& [k, label] : kLabels)
    if (k == key) return std::string{label};
  return std::string{key};
}

// A name of exactly 200 code points passes, 201 is refused. Length is tested first, so a text that
// is also full of control characters is refused for its length.
Result<void> check_text(std::string_view value, TextKind kind, std::string_view label) {
  const Limit limit = limit_of(kind);
  if (code_point_count(value) > limit.max)
    return fail("النص أطول من الحد المسموح (" + std::to_string(limit.max) + " حرفاً): " + std::string{label});
  if (has_control_character(value, limit.line_breaks))
    return fail(std::string{kControlCharacters} + std::string{label});
  return {};
}

Result<void> check_text(const std::optional<std::string>& value, TextKind kind, std::string_view label) {
  if (!value) return {};
  return check_text(*value, kind, label);
}

}  // namespace vz::cmd
