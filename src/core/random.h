#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vz {
// Bytes from the system random source (getrandom). Aborts only if the kernel cannot supply them.
void fill_random(void* out, std::size_t n);
std::vector<std::uint8_t> random_bytes(std::size_t n);
// Uniform integer in [0, bound) without modulo bias.
std::uint32_t random_below(std::uint32_t bound);
// Random version-4 UUID, lower-case hyphenated.
std::string new_uuid_v4();
// Lower-case hexadecimal of bytes.
std::string to_hex(const void* data, std::size_t n);
}  // namespace vz
