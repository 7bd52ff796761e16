/*
 * Vets command inputs that need more than a type: picture text in base64, ids used as file names,
 * list limits, dates and field texts. The checks answer in different ways: base64_fault gives the
 * fault or nothing, plain_name a yes or no, clamp_limit a corrected number, and the date and text
 * checks a Result whose failure text ends with the field's label. Field texts go from key to kind
 * to limit, through text_kind_of, check_text and limit_of. No function keeps state.
 */
#include "kit/inputs.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/text.h"
#include "core/time.h"

namespace vz::cmd {
namespace {
// The byte is shown as its decimal code, so '!' at index 3 reads "33, offset 3."; taking it as
// unsigned char keeps bytes above 0x7F from printing as huge numbers.
std::string symbol_fault(std::string_view what, unsigned char byte, std::size_t offset) {
  return std::string{what} + std::to_string(static_cast<unsigned>(byte)) + ", offset " + std::to_string(offset) + ".";
}
}  // namespace

// Why a picture text is not canonical padded base64, or nothing when it is. The shared decoder
// only says yes or no; the interface shows the user which symbol is wrong.
std::optional<std::string> base64_fault(std::string_view text) {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // While data equals text.size(), no pad has been seen; the loop relies on this as its marker.
  std::size_t data = text.size();  // data symbols end where padding starts
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      // Only the first pad moves data, so later ones are counted as padding after it.
      if (data == text.size()) data = i;
      continue;
    }
    if (alphabet.find(c) == std::string_view::npos) return symbol_fault("Invalid symbol ", c, i);
    // In "AB=C" the fault shows up at C, but the pad is what gets reported: symbol 61, offset 2.
    if (data != text.size()) return symbol_fault("Invalid symbol ", '=', data);  // a pad before data
  }
  // One leftover symbol carries 6 bits, too few for a byte, so no padding could complete it.
  if (data % 4 == 1) return "Invalid input length: " + std::to_string(data);
  // The outer % 4 turns 4 into 0 for a full last group: remainders 0, 2 and 3 need 0, 2 and 1
  // pads. "QQ=" fails here, while empty text passes.
  if (text.size() - data != (4 - data % 4) % 4) return std::string{"Invalid padding"};
  // A short last group leaves 4 (one pad) or 2 (two pads) unused bits, which must be zero.
  if (data % 4 != 0) {
    // The remainder is 2 or 3 here, so data - 1 is a valid index, and the loop has already proved
    // that the symbol is in the alphabet.
    const auto value = static_cast<unsigned>(alphabet.find(text[data - 1]));
    // Two symbols hold 12 bits for one byte, leaving 4 spare (0x0F); three hold 18 for two bytes,
    // leaving 2 (0x03). "QQ==" passes, as Q is 16 and 16 & 15 is 0; "QR==" fails, as R is 17 and
    // leaves 1.
    const unsigned unused = data % 4 == 2 ? 0x0F : 0x03;
    if (value & unused) return symbol_fault("Invalid last symbol ", text[data - 1], data - 1);
  }
  return std::nullopt;
}

// Both ids become path components, so each must be a plain file name.
bool plain_name(std::string_view id) {
  // "." and ".." contain no forbidden character, yet as path components they mean the folder
  // itself and its parent.
  if (id.empty() || id == "." || id == "..") return false;
  for (const char c : id) {
    // Where char is signed, the bytes of an Arabic name would be negative and fall below 0x20; the
    // cast lets them pass.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

// An absent limit gives the fallback as it is, without the cap. A negative one gives 10000, 0
// stays 0, and 25000 comes down to 10000.
std::int64_t clamp_limit(std::optional<std::int64_t> limit, std::int64_t fallback) {
  constexpr std::int64_t kCap = 10000;
  if (!limit) return fallback;
  if (*limit < 0) return kCap;
  return std::min(*limit, kCap);
}

namespace {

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
  // Reached by the name kind, the default for keys that text_kind_of does not recognise.
  return {200, false};
}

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

Result<void> check_date(const std::optional<std::string>& value, std::string_view label) {
  if (!value) return {};
  return check_date(*value, label);
}

Result<void> check_date_bound(const std::optional<std::string>& value, std::string_view label) {
  // trim serves only the blank test; the date test sees the value with its spaces.
  if (value && !trim(*value).empty() && !is_date_or_timestamp(*value))
    return fail(std::string{kBadDate} + std::string{label});
  return {};
}

Result<void> check_date_range(const std::optional<std::string>& date_from, const std::optional<std::string>& date_to) {
  TRY(check_date_bound(date_from, kDateFromField));
  return check_date_bound(date_to, kDateToField);
}

// The first match wins, so "barcode_note" gets the 64 of a barcode, not the 2000 of a note.
TextKind text_kind_of(std::string_view key) {
  if (has_part(key, "barcode")) return TextKind::barcode;
  if (has_part(key, "note") || has_part(key, "description") || has_part(key, "reason") || has_part(key, "header") ||
      has_part(key, "footer"))
    return TextKind::note;
  if (has_part(key, "address")) return TextKind::address;
  return TextKind::name;
}

// The whole key must match: "customer_name" is not in the table and comes back unchanged.
std::string text_label_of(std::string_view key) {
  for (const auto& [k, label] : kLabels)
    if (k == key) return std::string{label};
  return std::string{key};
}

Result<void> check_text(std::string_view value, TextKind kind, std::string_view label) {
  const Limit limit = limit_of(kind);
  if (code_point_count(value) > limit.max)
    return fail("النص أطول من الحد المسموح (" + std::to_string(limit.max) + " حرفاً): " + std::string{label});
  // Line breaks are allowed only for the note kind; the other kinds pass false here.
  if (has_control_character(value, limit.line_breaks))
    return fail(std::string{kControlCharacters} + std::string{label});
  return {};
}

Result<void> check_text(const std::optional<std::string>& value, TextKind kind, std::string_view label) {
  if (!value) return {};
  return check_text(*value, kind, label);
}

}  // namespace vz::cmd
