/*
 * Parses minisign public keys and signatures and checks them with OpenSSL's Ed25519. Both parsers
 * undo base64 twice, first for the whole file and then for the lines that hold binary data, and
 * cut fixed-size fields out after a length check. Verification compares the key ids, checks the
 * signature over the data or its digest, then checks the global signature that ties the trusted
 * comment to it. Until that has succeeded, the trusted comment of a parsed signature is unproven.
 */
#include "crypto/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "crypto/base64.h"

namespace vz::crypto {
namespace {

// The lines of a text file, without their line ends; a final empty line is not a line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so its owner must outlive them; both parsers keep the decoded
  // file in a local for this.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Accepts CRLF files: a '\r' left on the line would make the base64 lines fail to decode.
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// Uses the padded form, so missing '=' signs or a line end after the text are failures too; `what`
// names the part in the message.
Result<std::string> decode(std::string_view text, std::string_view what) {
  auto bytes = base64_decode(text);
  if (!bytes) return fail(std::string{what} + " is not base64");
  return std::move(*bytes);
}

// Copies N bytes without looking at the size of `bytes`, so callers must check the length first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()), N, out.begin());
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool ed25519_verify(const std::array<std::uint8_t, 32>& pk, const std::array<std::uint8_t, 64>& sig,
                    std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key{EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pk.data(), pk.size())};
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx{EVP_MD_CTX_new()};
  if (!key || !ctx) return false;
  // Ed25519 does its own hashing: the digest argument has to be null, and the message goes in
  // whole through the one-shot EVP_DigestVerify.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// Gives the 64 raw bytes, not hex, because they are themselves the message that a prehashed
// signature covers.
Result<std::string> blake2b512(std::string_view bytes) {
  std::string digest(64, '\0');
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &len, EVP_blake2b512(),
                 nullptr) != 1 ||
      len != 64)
    return fail("BLAKE2b-512 digest failed");
  return digest;
}

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view base64_text) {
  const std::string file = TRY(decode(base64_text, "the public key"));
  const auto lines = lines_of(file);
  if (lines.size() < 2) return fail("the public key file has fewer than two lines");
  const std::string raw = TRY(decode(lines[1], "the public key line"));
  // 42 is 2 bytes of algorithm, 8 of key id and 32 of key, which keeps the cuts at offsets 2 and
  // 10 in range.
  if (raw.size() != 42 || !raw.starts_with("Ed")) return fail("the public key is not an Ed25519 minisign key");
  MinisignKey key;
  copy_into(key.key_id, std::string_view{raw}.substr(2, 8));
  copy_into(key.public_key, std::string_view{raw}.substr(10, 32));
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view base64_text) {
  const std::string file = TRY(decode(base64_text, "the signature"));
  const auto lines = lines_of(file);
  if (lines.size() < 4) return fail("the signature file has fewer than four lines");
  const std::string raw = TRY(decode(lines[1], "the signature line"));
  // Here the total is 2 + 8 + 64 = 74.
  if (raw.size() != 74 || !(raw.starts_with("Ed") || raw.starts_with("ED")))
    return fail("the signature is not an Ed25519 minisign signature");
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (!lines[2].starts_with(kTrusted)) return fail("the signature has no trusted comment");
  const std::string global = TRY(decode(lines[3], "the global signature"));
  if (global.size() != 64) return fail("the global signature is not 64 bytes");
  MinisignSignature sig;
  sig.prehashed = raw[1] == 'D';
  copy_into(sig.key_id, std::string_view{raw}.substr(2, 8));
  copy_into(sig.signature, std::string_view{raw}.substr(10, 64));
  // Copied, since the decoded file ends with this function, and kept byte for byte, since the
  // global signature covers exactly this text.
  sig.trusted_comment = std::string{lines[2].substr(kTrusted.size())};
  copy_into(sig.global_signature, global);
  return sig;
}

Result<void> minisign_verify(const MinisignKey& key, const MinisignSignature& sig, std::string_view bytes) {
  if (key.key_id != sig.key_id) return fail("the signature was made with another key");
  // Declared outside the branch because `message` may view it until the check below.
  std::string digest;
  std::string_view message = bytes;
  if (sig.prehashed) {
    digest = TRY(blake2b512(bytes));
    message = digest;
  }
  if (!ed25519_verify(key.public_key, sig.signature, message)) return fail("the signature does not match the file");
  std::string global_message(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global_message += sig.trusted_comment;
  if (!ed25519_verify(key.public_key, sig.global_signature, global_message))
    return fail("the trusted comment's signature does not match");
  return {};
}

}  // namespace vz::crypto
