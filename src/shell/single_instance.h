// One running copy per data folder. The first instance holds an flock on a lock file and listens on
// a Unix socket (0600) beside it; a later launch finds the lock busy, sends "cwd|arg0|arg1…" and a
// NUL byte over the socket and exits 0 without touching the data folder. Both names are the
// application identifier and a short hash of the absolute data-folder path, so separate folders
// (parallel tests) never meet. They live in $XDG_RUNTIME_DIR, else in the data folder itself.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/config.h"

namespace vz::shell {

enum class InstanceRole {
  kFirst,       // holds the lock and listens for hand-offs
  kHandedOver,  // another instance runs and has the message: exit 0
  kAlone,       // no hand-off possible (lock busy but no listener, or no lock): run anyway
};

// Called on the main thread for every hand-off: the second launch's arguments and working folder.
using SecondInstanceCallback = std::function<void(std::vector<std::string> args, std::string cwd)>;

// Decides this process's role; for kFirst the socket is watched from the default GLib main context.
InstanceRole claim_single_instance(const std::filesystem::path& data_dir, const app::ProcessConfig& cfg,
                                   const std::vector<std::string>& argv, SecondInstanceCallback on_second);

// "com.kav.vavarazi-<data_dir_tag>".
std::string instance_name(const std::filesystem::path& data_dir);
// 12 hex digits of SHA-256 of the absolute data-folder path: names what belongs to one data folder.
std::string data_dir_tag(const std::filesystem::path& data_dir);

// Splits a hand-off message (invalid UTF-8 replaced) into the working folder and the arguments.
void parse_handoff(std::string_view message, std::string& cwd, std::vector<std::string>& args);

}  // namespace vz::shell
