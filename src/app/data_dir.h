// The application's folders: the data folder, where "vavarazi.db", the key files and the image
// folders live; the log folder; the cache folder of the window's web view.
#pragma once
#include <filesystem>

#include "app/config.h"
#include "core/result.h"

namespace vz::app {

// --data-dir (made absolute), else $XDG_DATA_HOME/com.kav.vavarazi when XDG_DATA_HOME is absolute,
// else $HOME/.local/share/com.kav.vavarazi. Error: why none applies.
Result<std::filesystem::path> resolve_data_dir(const LaunchOptions& options, const ProcessConfig& cfg);

// $XDG_STATE_HOME/vavarazi, else $HOME/.local/state/vavarazi: where the log file goes.
Result<std::filesystem::path> resolve_log_dir(const ProcessConfig& cfg);

// $XDG_CACHE_HOME/com.kav.vavarazi, else $HOME/.cache/com.kav.vavarazi: what can be deleted at any
// time. Kept out of the data folder, so a copy of the data never carries it.
Result<std::filesystem::path> resolve_cache_dir(const ProcessConfig& cfg);

// Creates the folder and its missing parents, each new one 0700; an existing folder is fine.
// Error: the system's reason and the path that failed.
Result<void> create_data_dir(const std::filesystem::path& dir);

}  // namespace vz::app
