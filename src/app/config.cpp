/*
 * Keeps a private copy of selected environment variables and turns the command line into launch
 * options. snapshot fills the map, after which get, set and erase work on that map alone, each
 * under the same mutex, so threads can share it. Parsing touches none of this state: it returns
 * either complete options or the first error it meets. The help text is built separately from the
 * usage line and the version.
 */
#include "app/config.h"

#include <charconv>

namespace vz::app {
namespace {

bool wanted(std::string_view name) {
  static constexpr std::string_view kPlatform[] = {
      "HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY"};
  if (name.starts_with("QEV_")) return true;
  for (auto p : kPlatform)
    if (name == p) return true;
  return false;
}

Result<std::uint16_t> parse_serve_address(std::string_view text) {
  // Only the loopback address: the bridge must never be reachable from another machine.
  constexpr std::string_view kHost = "127.0.0.1:";
  // The prefix is compared as text, so "localhost:80" is refused as well as any other address.
  if (!text.starts_with(kHost)) return fail("--serve takes 127.0.0.1:PORT");
  const std::string_view port = text.substr(kHost.size());
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first character that is not a digit, so "80x" is caught by the end
  // check. "-1" fails because the target is unsigned, and "70000" parses but exceeds the range.
  // Port 0 passes.
  if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value > 65535)
    return fail("--serve takes 127.0.0.1:PORT with PORT from 0 to 65535");
  return static_cast<std::uint16_t>(value);
}

}  // namespace

void ProcessConfig::snapshot(char** envp) {
  std::lock_guard lock(mu_);
  // A second snapshot starts afresh and also drops whatever set had stored.
  values_.clear();
  for (char** e = envp; e && *e; ++e) {
    std::string_view entry{*e};
    // The split is at the first '=', so "QEV_X=a=b" keeps "a=b" as its value. An empty value is
    // stored too, and get then returns an empty string rather than nullopt.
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
  // Returns a copy made under the lock; a reference could be changed or erased by another thread
  // once the lock is gone.
  return it->second;
}

// Names are not filtered here as they are in snapshot, so any name can be stored.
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
  // The full list is copied first because the loop below moves i past values it consumes.
  for (int i = 0; i < argc; ++i) out.argv.emplace_back(argv[i]);
  for (int i = 1; i < argc; ++i) {
    std::string_view a{argv[i]};
    std::optional<std::string_view> value;
    // Accepts both "--flag value" and "--flag=value". It has three outcomes: an error when the
    // value is missing, the value, or an empty optional meaning that the argument is not this flag
    // and the next branch should try.
    auto take = [&](std::string_view flag) -> Result<std::optional<std::string_view>> {
      if (a == flag) {
        if (i + 1 >= argc) return fail(std::string{flag} + " needs a value");
        // Advancing i consumes the following argument whatever it looks like, so "--data-dir
        // --help" names a folder called "--help".
        return std::optional<std::string_view>{argv[++i]};
      }
      // The check for '=' right after the name keeps a longer word such as "--data-dirs" from
      // matching.
      if (a.starts_with(flag) && a.size() > flag.size() && a[flag.size()] == '=')
        return std::optional<std::string_view>{a.substr(flag.size() + 1)};
      return std::optional<std::string_view>{};
    };
    if (a == "--help" || a == "-h") {
      // Parsing goes on after this, so a bad argument later in the line still gives an error
      // instead of the help.
      out.help = true;
    } else if (a == "--version") {
      out.version = true;
    } else if (value = TRY(take("--data-dir")); value) {
      // Catches "--data-dir=" and an empty quoted argument, which take hands over as present but
      // empty.
      if (value->empty()) return fail("--data-dir needs a folder");
      out.data_dir = std::filesystem::path{std::string{*value}};
    } else if (value = TRY(take("--serve")); value) {
      // A repeated flag overwrites the earlier value, so the last one wins.
      out.serve_port = TRY(parse_serve_address(*value));
    } else {
      // Nothing else is taken, and a mistyped flag must not open the window as if it were right.
      return fail("unknown argument: " + std::string{a});
    }
  }
  return out;
}

// The raw literals are printed exactly as laid out, line breaks and column spacing included. The
// defaults and exit statuses in them are plain text that nothing ties to the code, so a change in
// behaviour needs a matching edit here.
std::string help_text(std::string_view version) {
  std::string text = std::string{kUsage} + "\n";
  text += R"(
KAV Vavarazi )" +
          std::string{version} + R"(: pharmacy management. Without --serve it opens its window.

Options:
  --data-dir DIR             the pharmacy's data folder (default: $XDG_DATA_HOME/com.kav.vavarazi,
                             else ~/.local/share/com.kav.vavarazi)
  --serve 127.0.0.1:PORT     no window: serve the interface and its commands to a browser on this
                             loopback port (0: any free port) and print the address to open
  -h, --help                 this text
  --version                  the version

Settings read from the environment:
  QEV_LOG                        log level: debug, info (default) or warn; also copies the log to stderr
  QEV_INITIAL_ADMIN_PASSWORD     the first password of "admin" in a new database
  QEV_BACKUP_INTERVAL_HOURS      hours between automatic backups
  QEV_OWNER_SYNC_ENDPOINT        the owner server's address
  QEV_OWNER_SYNC_TOKEN           the owner server's access token
  QEV_OWNER_SYNC_INTERVAL_SECONDS, QEV_OWNER_SYNC_PAGE_SIZE, QEV_OWNER_SYNC_MAX_PAGES_PER_CYCLE
                                 how often and how much the sync sends
  QEV_TOKEN_SECRET               the sign-in token secret (default: a key file in the data folder)
  QEV_CLOUD_CONFIG_SECRET, QEV_CLOUD_BACKUP_SECRET
                                 the keys of the stored cloud settings and of cloud backups (default:
                                 key files in the data folder)
  QEV_BRIDGE_TOKEN               a fixed token for --serve instead of a new one each run
  QEV_UPDATE_ENDPOINT, QEV_UPDATE_PUBKEY
                                 the update feed and its signing key (test builds only)

Files:
  data folder                    vavarazi.db, the key files, backups/ and images
  $XDG_STATE_HOME/vavarazi/      vavarazi.log (default ~/.local/state/vavarazi/)
  $XDG_CACHE_HOME/com.kav.vavarazi/
                                 the window's web cache (default ~/.cache/com.kav.vavarazi/)

Exit status:
  0    the window was closed, --serve was stopped by a signal, --help, --version, or another
       launch on the same data folder took over
  2    an unknown argument or a missing value
  3    --serve: the port is already in use
  101  any other start-up failure (its reason is printed)
)";
  return text;
}

}  // namespace vz::app
