#include "app/data_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "app/context.h"

namespace vz::app {

namespace fs = std::filesystem;

Result<fs::path> resolve_data_dir(const LaunchOptions& options, const ProcessConfig& cfg) {
  if (options.data_dir) {
    std::error_code ec;
    fs::path abs = fs::absolute(*options.data_dir, ec);
    if (ec) return fail(ec.message());
    return abs.lexically_normal();
  }
  // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
  if (auto xdg = cfg.get("XDG_DATA_HOME"); xdg && !xdg->empty() && fs::path{*xdg}.is_absolute())
    return (fs::path{*xdg} / kAppIdentifier).lexically_normal();
  if (auto home = cfg.get("HOME"); home && !home->empty() && fs::path{*home}.is_absolute())
    return (fs::path{*home} / ".local" / "share" / kAppIdentifier).lexically_normal();
  return fail("neither XDG_DATA_HOME nor HOME names an absolute folder");
}

Result<void> create_data_dir(const fs::path& dir) {
  fs::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    struct stat st {};
    if (::stat(prefix.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      return fail(std::string{std::strerror(ENOTDIR)} + ": " + prefix.string());
    }
    if (errno != ENOENT) return fail(std::string{std::strerror(errno)} + ": " + prefix.string());
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
      return fail(std::string{std::strerror(errno)} + ": " + prefix.string());
  }
  return {};
}

}  // namespace vz::app
