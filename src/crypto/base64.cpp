/*
 * Turns bytes into base64 text and back by moving 6-bit groups through a 32-bit integer. One
 * alphabet string serves both directions: the encoder indexes it, and a reverse table built from
 * it at compile time drives the decoder. The decoder takes only what the encoder would have
 * written under the same padding setting.
 */
#include "crypto/base64.h"

#include <array>
#include <cstdint>

namespace vz::crypto {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The entries are signed so that -1 can mark bytes outside the alphabet, '=' among them. With 256
// entries, a byte cast to unsigned char is always a valid index.
constexpr std::array<std::int8_t, 256> make_reverse() {
  std::array<std::int8_t, 256> r{};
  for (auto& v : r) v = -1;
  for (int i = 0; i < 64; ++i) r[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return r;
}
constexpr auto kReverse = make_reverse();

}  // namespace

std::string base64_encode(const void* data, std::size_t size, Padding padding) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters. Unpadded text may
  // need fewer.
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = size - i;
  if (rest == 1) {
    // The missing low bits are zero: the single byte 0x4D gives the groups 19 and 16, so "TQ==".
    const std::uint32_t v = std::uint32_t{p[i]} << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (padding == Padding::Required) out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    if (padding == Padding::Required) out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text, Padding padding) {
  if (padding == Padding::Required) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pads = 0;
    while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
    text.remove_suffix(pads);
  }
  // A lone trailing character carries only 6 bits: never a whole byte.
  if (text.size() % 4 == 1) return std::nullopt;

  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char c : text) {
    const int v = kReverse[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;  // includes a '=' in the middle
    // Bits already written are not cleared; they drift off the top, and at most the low 12 are
    // still needed.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // "TR" would give the same byte as "TQ", but its four left-over bits are 0001, so it is refused.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  if (padding == Padding::Required) {
    // The padding must be exactly what the data length implies (checked after the strip above).
    const std::size_t expected_pads = (3 - out.size() % 3) % 3;
    if ((text.size() + expected_pads) % 4 != 0) return std::nullopt;
  }
  return out;
}

}  // namespace vz::crypto
