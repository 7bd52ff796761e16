// Minisign signatures (Ed25519), as the release feed signs its packages.
//
// A public key is given as the base64 text of the two-line key file ("untrusted comment: ..." and
// the base64 of "Ed" || key id (8 bytes) || Ed25519 public key (32 bytes)). A signature is the
// base64 text of the four-line signature file: an untrusted comment; the base64 of the algorithm
// ("Ed": the bytes themselves are signed, "ED": their BLAKE2b-512 digest) || key id || signature
// (64 bytes); "trusted comment: " followed by a text; and the base64 of the global signature over
// signature || that text. Failures are English descriptions; callers put their own words first.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vz::crypto {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

Result<MinisignKey> parse_minisign_key(std::string_view base64_text);
Result<MinisignSignature> parse_minisign_signature(std::string_view base64_text);

// The key id must match, and both the signature over the bytes and the global signature over the
// trusted comment must verify.
Result<void> minisign_verify(const MinisignKey& key, const MinisignSignature& sig, std::string_view bytes);

}  // namespace vz::crypto
