// The SHA-256 of a whole file, read in pieces so that a large database never sits in memory.
#pragma once
#include <filesystem>
#include <string>

#include "core/result.h"

namespace vz::crypto {

// 64 lower-case hex digits. Error: the cause ("No such file or directory", "read error").
Result<std::string> file_sha256_hex(const std::filesystem::path& file);

}  // namespace vz::crypto
