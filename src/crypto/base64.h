// Base64 with the standard alphabet (A-Z a-z 0-9 + /). Padded form for files and wire data; the
// unpadded form is the "B64" of PHC password strings.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vz::crypto {

enum class Padding { Required, None };

std::string base64_encode(const void* data, std::size_t size, Padding padding = Padding::Required);
inline std::string base64_encode(std::string_view bytes, Padding padding = Padding::Required) {
  return base64_encode(bytes.data(), bytes.size(), padding);
}

// Decodes canonical text only: characters outside the alphabet, whitespace, a wrong length, padding
// where it does not belong (or missing/present against `padding`) and non-zero unused trailing bits
// all give nullopt, so each byte string has exactly one accepted encoding.
std::optional<std::string> base64_decode(std::string_view text, Padding padding = Padding::Required);

}  // namespace vz::crypto
