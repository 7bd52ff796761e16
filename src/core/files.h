// Whole-file writes that never leave a half-written file under the final name.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace vz {

// Writes bytes to a temporary file beside path (created with `mode`), flushes it to the disk and
// renames it over path. On any failure the temporary file is removed and whatever path held
// before stays as it was. Failure: the system's error text.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

// The whole file as bytes. Failure: the system's error text.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace vz
