// The application context: the fixed description of the program that the shell needs before it can
// start (identity, the one window, updater settings, icon, the embedded interface files). Built once,
// on a start-up thread with a large stack, and only read afterwards.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/assets.h"
#include "core/result.h"

namespace vz::app {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;  // after "-", empty when none
  std::string build;        // after "+", ignored in comparisons
  friend bool operator==(const SemVer&, const SemVer&) = default;
};
// Strict semantic version: three dot-separated numbers without leading zeros, optional -pre and +build.
Result<SemVer> parse_semver(std::string_view text);

struct WindowConfig {
  std::string label;
  std::string page;  // relative to the interface root
  std::string title;
  int width = 0, height = 0;  // when not maximised
  int min_width = 0, min_height = 0;
  bool centred = false;
  bool maximised = false;
  bool resizable = true;
};

struct UpdaterConfig {
  bool active = false;
  std::vector<std::string> endpoints;  // release feeds; empty in a build without an update feed
  std::string pubkey;                  // minisign public key text; empty likewise
};

// The permission data of the shell's own built-in commands: which sets apply to which windows.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

inline constexpr int kIconSize = 32;

struct ApplicationContext {
  std::string product_name;
  SemVer version;
  std::string identifier;
  std::string description;
  std::string authors;
  std::string short_name;
  std::vector<WindowConfig> windows;
  UpdaterConfig updater;
  std::vector<Capability> capabilities;
  std::array<std::uint8_t, kIconSize * kIconSize * 4> icon_rgba{};  // straight (not premultiplied) RGBA
  AssetTable assets;

  const WindowConfig* window(std::string_view label) const;
};

inline constexpr std::string_view kAppIdentifier = "com.kav.vavarazi";
inline constexpr std::string_view kMainWindow = "main";

ApplicationContext build_application_context(AssetTable assets);

// Builds the context on a thread with an 8 MiB stack and waits for it. Error: the full stop text
// ("unable to create thread with 8MiB stack: <reason>", or the creation failure line).
Result<ApplicationContext> application_context_on_startup_thread(AssetTable assets);
inline constexpr std::string_view kContextFailed = "the generated application context failed during creation";

}  // namespace vz::app
