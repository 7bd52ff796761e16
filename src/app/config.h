// The process configuration: the environment as it was at process start, taken once before any
// thread exists, and the launch options. Nothing reads or writes the real environment after that
// (getenv/setenv race with threads); code that wants to hand a value on at run time sets it here.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vz::app {

class ProcessConfig {
 public:
  // Copies every QEV_* variable and the few platform ones start-up needs (HOME, XDG_DATA_HOME,
  // XDG_STATE_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR, DISPLAY, WAYLAND_DISPLAY) out of envp.
  void snapshot(char** envp);
  std::optional<std::string> get(std::string_view name) const;
  void set(std::string_view name, std::string value);
  void erase(std::string_view name);

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string, std::less<>> values_;
};

// The one configuration of the process.
ProcessConfig& config();

struct LaunchOptions {
  std::optional<std::filesystem::path> data_dir;  // --data-dir DIR
  std::optional<std::uint16_t> serve_port;        // --serve 127.0.0.1:PORT (0: any free port)
  bool help = false;                              // --help, -h
  bool version = false;                           // --version
  std::vector<std::string> argv;                  // as given, the program path first
};

inline constexpr std::string_view kUsage =
    "usage: vavarazi [--data-dir DIR] [--serve 127.0.0.1:PORT] [--help] [--version]";

// Parses the command line. Error: the reason (an unknown argument, a missing or bad value), for a
// usage message.
Result<LaunchOptions> parse_launch_options(int argc, char** argv);

// What --help prints: the usage, the options, the environment settings, the files and the exit
// statuses.
std::string help_text(std::string_view version);

}  // namespace vz::app
