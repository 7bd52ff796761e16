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
  // XDG_RUNTIME_DIR, DISPLAY, WAYLAND_DISPLAY) out of envp.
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
  std::vector<std::string> argv;                  // as given, the program path first
};

inline constexpr std::string_view kUsage = "usage: vavarazi [--data-dir DIR] [--serve 127.0.0.1:PORT]";

// Parses the command line. Unknown arguments are kept but ignored (a desktop launcher may pass
// files). Error: the reason, for a usage message.
Result<LaunchOptions> parse_launch_options(int argc, char** argv);

}  // namespace vz::app
