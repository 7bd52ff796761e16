/*
 * Holds one process-wide lookup function behind a mutex and answers setting queries through it.
 */
#include "net/settings.h"

#include <mutex>

namespace vz::net {
namespace {
std::mutex mu;
SettingLookup& current() {
  static SettingLookup lookup;
  return lookup;
}
}  // namespace

void set_setting_lookup(SettingLookup lookup) {
  std::lock_guard lock(mu);
  current() = std::move(lookup);
}

std::optional<std::string> setting(std::string_view name) {
  SettingLookup lookup;
  {
    std::lock_guard lock(mu);
    // Copied so the call runs unlocked: a lookup that itself calls setting() would otherwise
    // deadlock.
    lookup = current();
  }
  if (!lookup) return std::nullopt;
  return lookup(name);
}

}  // namespace vz::net
