// Where network code finds its process settings (QEV_UPDATE_ENDPOINT and the like). Start-up points
// this at the process configuration; tests point it at their own values. Unset: every name is absent.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vz::net {

using SettingLookup = std::function<std::optional<std::string>(std::string_view name)>;

void set_setting_lookup(SettingLookup lookup);
std::optional<std::string> setting(std::string_view name);

}  // namespace vz::net
