/*
 * Encrypts and decrypts byte strings with AES-256-GCM in one envelope, used for backup files and
 * for a stored token. Each of the two uses derives its key by hashing a secret with the tenant id,
 * and for files the token as well, then hands it with its own magic to seal_payload or
 * open_payload. The key is not stored in the payload, so opening needs the same inputs as sealing.
 * The differing magics keep one kind from being opened as the other.
 */
#include "crypto/sealed.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "core/random.h"
#include "core/text.h"
#include "crypto/base64.h"

namespace vz::crypto {
namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// GCM's own bound on one message is about 2^36 bytes; larger is refused rather than truncated.
constexpr std::uint64_t kMaxPlaintext = std::uint64_t{1} << 36;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Takes the oldest entry off the thread's OpenSSL error queue; the plain "openssl" stands in when
// the queue is empty.
std::string openssl_cause() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "openssl";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

// Sets up in two steps because the nonce length has to be fixed before the nonce is read. `nonce`
// must point to 12 readable bytes: seal_payload fills them first, open_payload checks the input's
// length first.
Result<CipherCtx> gcm_context(const Key32& key, const unsigned char* nonce, bool encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce, encrypt ? 1 : 0) != 1)
    return fail("فشل تهيئة التشفير: " + openssl_cause());
  return ctx;
}

// EVP lengths are int: run the cipher over large buffers in slices.
bool cipher_update(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, std::size_t n) {
  // 2^30 fits an int; a 3 GiB buffer takes three steps. With n = 0 the loop does not run and the
  // result is true, which is how empty plaintexts pass.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  while (n > 0) {
    const int step = static_cast<int>(std::min(n, kSlice));
    int written = 0;
    // GCM gives out as many bytes as it takes in, so any other count is a failure.
    if (EVP_CipherUpdate(ctx, out, &written, in, step) != 1 || written != step) return false;
    out += step;
    in += step;
    n -= static_cast<std::size_t>(step);
  }
  return true;
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// The clear token is part of the key, so a file sealed under one token does not open after the
// token is replaced, unless the old one is supplied.
Result<Key32> backup_file_key(std::string_view tenant_id, std::string_view token) {
  const auto secret = backup_secret();
  if (!secret) return fail(std::string(kSecretsUnset));
  return derive_key({key_bytes(*secret), tenant_id, token});
}

// Leaves the token out of the key, since the token is what this key has to recover.
Result<Key32> stored_token_key(std::string_view tenant_id) {
  const auto secret = cloud_config_secret();
  if (!secret) return fail(std::string(kSecretsUnset));
  return derive_key({key_bytes(*secret), tenant_id});
}

}  // namespace

Key32 derive_key(std::initializer_list<std::string_view> parts) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  Key32 out{};
  // SHA-256 cannot fail on a live context; a failed allocation would leave a zero key, so stop.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) std::abort();
  // The order of the parts is part of the format: swapping them gives another key, and existing
  // payloads would no longer open.
  for (std::string_view p : parts) EVP_DigestUpdate(ctx.get(), p.data(), p.size());
  EVP_DigestFinal_ex(ctx.get(), out.data(), nullptr);
  return out;
}

Result<std::string> seal_payload(const Key32& key, std::string_view magic, std::string_view plaintext) {
  if (plaintext.size() > kMaxPlaintext) return fail(std::string(kEncryptFailed));
  // One buffer of the final size; the ciphertext is written straight into it.
  std::string out(magic.size() + kNonceSize + plaintext.size() + kTagSize, '\0');
  // With "QEVBK1" and 100 bytes of plaintext the buffer has 6 + 12 + 100 + 16 = 134 bytes:
  // ciphertext from offset 18, tag from 118.
  out.replace(0, magic.size(), magic);
  unsigned char* nonce = bytes(out) + magic.size();
  // Must come before gcm_context, which reads the nonce. Using one nonce twice under the same key
  // would break GCM's protection.
  fill_random(nonce, kNonceSize);
  auto ctx = TRY(gcm_context(key, nonce, true));
  unsigned char* body = nonce + kNonceSize;
  int tail = 0;
  // The tag exists only after the final call. That call adds no bytes in GCM, so the tag can go
  // right behind the ciphertext.
  if (!cipher_update(ctx.get(), body, bytes(plaintext), plaintext.size()) ||
      EVP_EncryptFinal_ex(ctx.get(), body + plaintext.size(), &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), body + plaintext.size()) != 1)
    return fail(std::string(kEncryptFailed));
  return out;
}

Result<std::string> open_payload(const Key32& key, std::string_view magic, std::string_view sealed) {
  // With a 6-byte magic, up to 18 bytes is a format error, 19 to 33 bytes a decryption failure,
  // and 34 the shortest valid payload, an empty plaintext.
  if (sealed.size() <= magic.size() + kNonceSize || !sealed.starts_with(magic))
    return fail(std::string(kSealedFormatInvalid));
  const std::string_view rest = sealed.substr(magic.size() + kNonceSize);
  if (rest.size() < kTagSize || rest.size() > kMaxPlaintext + 32) return fail(std::string(kDecryptFailed));
  auto ctx = TRY(gcm_context(key, bytes(sealed) + magic.size(), false));
  const std::size_t n = rest.size() - kTagSize;
  std::string plain(n, '\0');
  // OpenSSL wants a writable tag buffer.
  unsigned char tag[kTagSize];
  std::copy_n(bytes(rest) + n, kTagSize, tag);
  int tail = 0;
  // `plain` is filled before anything is verified; the final call compares the tag, which has to
  // be set by then. Only after it succeeds may `plain` be returned.
  if (!cipher_update(ctx.get(), bytes(plain), bytes(rest), n) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + n, &tail) != 1) {
    // Otherwise a later openssl_cause could report an entry left over from this failure.
    ERR_clear_error();
    return fail(std::string(kDecryptFailed));
  }
  return plain;
}

Result<std::string> seal_backup_file(std::string_view tenant_id, std::string_view token, std::string_view file) {
  return seal_payload(TRY(backup_file_key(tenant_id, token)), kBackupMagic, file);
}

Result<std::string> open_backup_file(std::string_view tenant_id, std::string_view token, std::string_view sealed) {
  return open_payload(TRY(backup_file_key(tenant_id, token)), kBackupMagic, sealed);
}

Result<std::string> seal_stored_token(std::string_view tenant_id, std::string_view token) {
  return base64_encode(TRY(seal_payload(TRY(stored_token_key(tenant_id)), kConfigMagic, token)));
}

Result<std::string> open_stored_token(std::string_view tenant_id, std::string_view stored) {
  const auto sealed = base64_decode(stored);
  if (!sealed) return fail(std::string(kStoredTokenNotBase64));
  auto token = TRY(open_payload(TRY(stored_token_key(tenant_id)), kConfigMagic, *sealed));
  // The tag proves the bytes are unchanged, not that they are text: seal_stored_token accepts any
  // bytes.
  if (!is_valid_utf8(token)) return fail(std::string(kStoredTokenNotUtf8));
  return token;
}

}  // namespace vz::crypto
