/*
 * Draws bytes from the kernel and shapes them into integers, hex text and UUIDs. The random values
 * here come through fill_random, which returns only with the whole buffer filled, so its callers
 * check no error.
 */
#include "core/random.h"

#include <sys/random.h>
#include <cerrno>
#include <cstdlib>

namespace vz {

void fill_random(void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no safe fallback for missing entropy
    }
    // getrandom may return fewer bytes than asked, so the loop goes on with the rest.
    p += got;
    n -= static_cast<std::size_t>(got);
  }
}

std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  if (n) fill_random(out.data(), n);
  return out;
}

// bound must be at least 1. With bound 10 the limit is 4294967290, and a draw of that or more is
// thrown away and repeated.
std::uint32_t random_below(std::uint32_t bound) {
  // Rejection sampling: drop the top partial range so every residue is equally likely.
  const std::uint32_t limit = UINT32_MAX - (UINT32_MAX % bound);
  for (;;) {
    std::uint32_t v;
    fill_random(&v, sizeof v);
    if (v < limit) return v % bound;
  }
}

std::string to_hex(const void* data, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out(n * 2, '0');
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[p[i] >> 4];
    out[2 * i + 1] = kDigits[p[i] & 0xF];
  }
  return out;
}

std::string new_uuid_v4() {
  unsigned char b[16];
  fill_random(b, sizeof b);
  // The high nibble of byte 6 becomes the version, so 0xAB turns into 0x4B; byte 8 gets the
  // variant bits 10 on top, so 0xFF turns into 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  const std::string h = to_hex(b, sizeof b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

}  // namespace vz
