#include "app/config.h"

#include <charconv>

namespace vz::app {
namespace {

bool wanted(std::string_view name) {
  static constexpr std::string_view kPlatform[] = {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "DISPLAY",
                                                   "WAYLAND_DISPLAY"};
  if (name.starts_with("QEV_")) return true;
  for (auto p : kPlatform)
    if (name == p) return true;
  return false;
}

Result<std::uint16_t> parse_serve_address(std::string_view text) {
  // Only the loopback address: the bridge must never be reachable from another machine.
  constexpr std::string_view kHost = "127.0.0.1:";
  if (!text.starts_with(kHost)) return fail("--serve takes 127.0.0.1:PORT");
  const std::string_view port = text.substr(kHost.size());
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value > 65535)
    return fail("--serve takes 127.0.0.1:PORT with PORT from 0 to 65535");
  return static_cast<std::uint16_t>(value);
}

}  // namespace

void ProcessConfig::snapshot(char** envp) {
  std::lock_guard lock(mu_);
  values_.clear();
  for (char** e = envp; e && *e; ++e) {
    std::string_view entry{*e};
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = entry.substr(0, eq);
    if (wanted(name)) values_.insert_or_assign(std::string{name}, std::string{entry.substr(eq + 1)});
  }
}

std::optional<std::string> ProcessConfig::get(std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void ProcessConfig::set(std::string_view name, std::string value) {
  std::lock_guard lock(mu_);
  values_.insert_or_assign(std::string{name}, std::move(value));
}

void ProcessConfig::erase(std::string_view name) {
  std::lock_guard lock(mu_);
  if (auto it = values_.find(name); it != values_.end()) values_.erase(it);
}

ProcessConfig& config() {
  // Leaked on purpose: detached threads may read it while static destructors run at exit.
  static auto* c = new ProcessConfig();
  return *c;
}

Result<LaunchOptions> parse_launch_options(int argc, char** argv) {
  LaunchOptions out;
  for (int i = 0; i < argc; ++i) out.argv.emplace_back(argv[i]);
  for (int i = 1; i < argc; ++i) {
    std::string_view a{argv[i]};
    std::optional<std::string_view> value;
    auto take = [&](std::string_view flag) -> Result<std::optional<std::string_view>> {
      if (a == flag) {
        if (i + 1 >= argc) return fail(std::string{flag} + " needs a value");
        return std::optional<std::string_view>{argv[++i]};
      }
      if (a.starts_with(flag) && a.size() > flag.size() && a[flag.size()] == '=')
        return std::optional<std::string_view>{a.substr(flag.size() + 1)};
      return std::optional<std::string_view>{};
    };
    if (value = TRY(take("--data-dir")); value) {
      if (value->empty()) return fail("--data-dir needs a folder");
      out.data_dir = std::filesystem::path{std::string{*value}};
    } else if (value = TRY(take("--serve")); value) {
      out.serve_port = TRY(parse_serve_address(*value));
    }
  }
  return out;
}

}  // namespace vz::app
