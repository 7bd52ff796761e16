/*
 * Walks UTF-8 text one code point at a time for trimming, validation, repair, counting and
 * control-character checks. These all rest on decode_at, whose 0 marks bytes that do not decode,
 * and each caller chooses its own answer to it: trim stops, validation fails, and the others step
 * over a single byte and go on. That one-byte step also keeps their loops from standing still.
 */
#include "core/text.h"

#include <cstdint>

namespace vz {
namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one code point at s[i]; returns its byte length, or 0 when the bytes there are not valid UTF-8.
std::size_t decode_at(std::string_view s, std::size_t i, std::uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  std::uint32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else
    return 0;
  // A sequence cut off by the end of the text is invalid, and this check keeps the loop below from
  // reading past it.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min refuses overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and values above
  // U+10FFFF are refused too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::uint32_t cp;
    const std::size_t n = decode_at(s, start, cp);
    if (n == 0 || !is_white_space(cp)) break;
    start += n;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the lead byte of the last code point (at most 3 continuation bytes).
    std::size_t lead = end - 1;
    while (lead > start && end - lead < 4 && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) --lead;
    std::uint32_t cp;
    const std::size_t n = decode_at(s, lead, cp);
    // lead + n must land exactly on end. For the bytes 20 80 the step back reaches the space,
    // which is one byte long and ends before the stray 80, so both stay.
    if (n == 0 || lead + n != end || !is_white_space(cp)) break;
    end = lead;
  }
  return s.substr(start, end - start);
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp;
    const std::size_t n = decode_at(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string sanitize_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp;
    const std::size_t n = decode_at(s, i, cp);
    // Each undecodable byte gets its own mark: a cut-off E2 82 becomes two U+FFFD.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

std::size_t code_point_count(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    std::uint32_t cp;
    const std::size_t n = decode_at(s, i, cp);
    i += n == 0 ? 1 : n;
  }
  return count;
}

bool has_control_character(std::string_view s, bool allow_line_breaks) {
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp;
    const std::size_t n = decode_at(s, i, cp);
    if (n == 0) {
      ++i;
      continue;
    }
    i += n;
    const bool line_break = cp == '\t' || cp == '\n' || cp == '\r';
    // The test is on code points, so C2 85 counts as U+0085 while a lone byte 85 was skipped
    // above.
    if ((cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) && !(allow_line_breaks && line_break)) return true;
  }
  return false;
}

}  // namespace vz
