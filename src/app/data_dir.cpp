/*
 * Works out the per-user data, log and cache folders from the launch options and the
 * configuration, and creates a folder path on disk. The three resolvers only compute paths,
 * sharing one fallback rule; create_data_dir alone changes the disk, so a caller resolves first
 * and then creates. Failures travel back as text in the Result.
 */
#include "app/data_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "app/context.h"

namespace vz::app {

namespace fs = std::filesystem;

namespace {

// $<variable>/<name> when the variable names an absolute folder (a relative one is invalid by the
// base-directory rules and is ignored), else $HOME/<below_home>/<name>.
Result<fs::path> base_directory(const ProcessConfig& cfg, const char* variable, const fs::path& below_home,
                                std::string_view name) {
  if (auto xdg = cfg.get(variable); xdg && !xdg->empty() && fs::path{*xdg}.is_absolute())
    return (fs::path{*xdg} / name).lexically_normal();
  if (auto home = cfg.get("HOME"); home && !home->empty() && fs::path{*home}.is_absolute())
    return (fs::path{*home} / below_home / name).lexically_normal();
  return fail(std::string{"neither "} + variable + " nor HOME names an absolute folder");
}

}  // namespace

Result<fs::path> resolve_data_dir(const LaunchOptions& options, const ProcessConfig& cfg) {
  if (options.data_dir) {
    std::error_code ec;
    // A relative --data-dir is taken from the current working directory.
    fs::path abs = fs::absolute(*options.data_dir, ec);
    if (ec) return fail(ec.message());
    return abs.lexically_normal();
  }
  return base_directory(cfg, "XDG_DATA_HOME", fs::path{".local"} / "share", kAppIdentifier);
}

Result<fs::path> resolve_log_dir(const ProcessConfig& cfg) {
  return base_directory(cfg, "XDG_STATE_HOME", fs::path{".local"} / "state", "vavarazi");
}

Result<fs::path> resolve_cache_dir(const ProcessConfig& cfg) {
  return base_directory(cfg, "XDG_CACHE_HOME", ".cache", kAppIdentifier);
}

Result<void> create_data_dir(const fs::path& dir) {
  fs::path prefix;
  for (const auto& part : dir) {
    // For /a/b the loop tests "/", "/a" and "/a/b", so each parent exists before its child is
    // made.
    prefix /= part;
    struct stat st {};
    if (::stat(prefix.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      return fail(std::string{std::strerror(ENOTDIR)} + ": " + prefix.string());
    }
    if (errno != ENOENT) return fail(std::string{std::strerror(errno)} + ": " + prefix.string());
    // EEXIST is accepted because another process may create the folder between the stat and this
    // call.
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
      return fail(std::string{std::strerror(errno)} + ": " + prefix.string());
  }
  return {};
}

}  // namespace vz::app
