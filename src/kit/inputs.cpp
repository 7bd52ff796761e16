#include "kit/inputs.h"

#include <algorithm>

namespace vz::cmd {
namespace {
std::string symbol_fault(std::string_view what, unsigned char byte, std::size_t offset) {
  return std::string{what} + std::to_string(static_cast<unsigned>(byte)) + ", offset " + std::to_string(offset) + ".";
}
}  // namespace

// Why a picture text is not canonical padded base64, or nothing when it is. The shared decoder
// only says yes or no; the interface shows the user which symbol is wrong.
std::optional<std::string> base64_fault(std::string_view text) {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t data = text.size();  // data symbols end where padding starts
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      if (data == text.size()) data = i;
      continue;
    }
    if (alphabet.find(c) == std::string_view::npos) return symbol_fault("Invalid symbol ", c, i);
    if (data != text.size()) return symbol_fault("Invalid symbol ", '=', data);  // a pad before data
  }
  if (data % 4 == 1) return "Invalid input length: " + std::to_string(data);
  if (text.size() - data != (4 - data % 4) % 4) return std::string{"Invalid padding"};
  // A short last group leaves 4 (one pad) or 2 (two pads) unused bits, which must be zero.
  if (data % 4 != 0) {
    const auto value = static_cast<unsigned>(alphabet.find(text[data - 1]));
    const unsigned unused = data % 4 == 2 ? 0x0F : 0x03;
    if (value & unused) return symbol_fault("Invalid last symbol ", text[data - 1], data - 1);
  }
  return std::nullopt;
}

// Both ids become path components, so each must be a plain file name.
bool plain_name(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (const char c : id) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

std::int64_t clamp_limit(std::optional<std::int64_t> limit, std::int64_t fallback) {
  constexpr std::int64_t kCap = 10000;
  if (!limit) return fallback;
  if (*limit < 0) return kCap;
  return std::min(*limit, kCap);
}

}  // namespace vz::cmd
