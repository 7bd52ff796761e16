// The release feed: is there a newer version, remember it for the alerts, and fetch it.
//
// The feed is one JSON manifest at an https address:
//   {"version": "0.3.0", "notes": "...", "pub_date": "2026-01-02T03:04:05Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 minisign file>"}}}
// "notes" and "pub_date" may be left out. A manifest without an entry for this machine offers
// nothing. The package must carry a minisign signature by the key fixed in the build; installing
// on Linux stops after the verified package is staged in <data>/updates, since the desktop package
// manager owns the installed files.
#include <filesystem>
#include <system_error>

#include "build_settings.h"
#include "core/files.h"
#include "core/text.h"
#include "crypto/minisign.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/inputs.h"
#include "net/http.h"
#include "net/settings.h"

namespace vz::cmd {
namespace {

namespace fs = std::filesystem;

// Every text the updater shows, in one place.
namespace text {
// The constants that end in a colon and a blank are prefixes, completed with an error's detail or,
// for kStaged, with the package's path. kFeedStatus and kDownloadStatus are followed by the status
// text, and the rest are whole messages.
constexpr std::string_view kNotConfigured = "خادم التحديث غير مكون: ";
constexpr std::string_view kNothingConfigured = "لا يوجد رابط تحديث أو مفتاح توقيع في هذا الإصدار";
constexpr std::string_view kBadUrl = "رابط تحديث غير صالح: ";
constexpr std::string_view kNotHttps = "يجب أن يبدأ الرابط بـ https://";
constexpr std::string_view kBadKey = "مفتاح توقيع التحديث غير صالح: ";
constexpr std::string_view kFeedUnreachable = "تعذر الوصول إلى خادم التحديث: ";
constexpr std::string_view kFeedStatus = "خادم التحديث أجاب بالحالة ";
constexpr std::string_view kFeedBody = "فشل قراءة بيان التحديث: ";
constexpr std::string_view kBadManifest = "بيان التحديث غير صالح: ";
constexpr std::string_view kBadSignature = "توقيع التحديث غير صالح: ";
constexpr std::string_view kOtherKey = "توقيع التحديث صادر عن مفتاح غير معتمد";
constexpr std::string_view kNoUpdate = "لا يوجد تحديث متاح";
constexpr std::string_view kDownloadFailed = "فشل تنزيل التحديث: ";
constexpr std::string_view kDownloadStatus = "فشل تنزيل التحديث بالحالة ";
constexpr std::string_view kVerifyFailed = "فشل التحقق من توقيع التحديث: ";
constexpr std::string_view kStageFailed = "فشل حفظ حزمة التحديث: ";
constexpr std::string_view kStaged = "التثبيت التلقائي غير مدعوم على هذا النظام. الحزمة المتحقق منها: ";
}  // namespace text

// Serves both as the key looked up under "platforms" and as the tail of a file name made by
// package_name.
constexpr std::string_view kPlatform = "linux-x86_64";
// Upper bounds for a reply's body: 1,048,576 bytes for the manifest and 1,073,741,824 for a
// package. install_update holds the package in memory until it is verified and written.
constexpr std::size_t kMaxManifest = std::size_t{1} << 20;
constexpr std::size_t kMaxPackage = std::size_t{1} << 30;

struct UpdateCheckResult {
  // False only when build_updater fails, which lets the interface tell "no updater in this build"
  // from "no newer version".
  bool configured = false;
  bool available = false;
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
};
VZ_RECORD(UpdateCheckResult, configured, available, version, current_version, notes, pub_date)

struct UpdateInfo {
  bool available = false;
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
};
VZ_RECORD(UpdateInfo, available, version, current_version, notes, pub_date)

struct UpdateInstallResult {
  // Stays false on every path of install_update, the staged one included, since nothing has been
  // installed by then. The message tells the cases apart.
  bool success = false;
  std::string message;
};
VZ_RECORD(UpdateInstallResult, success, message)

// ---- versions and dates -------------------------------------------------------------------------

struct Semver {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // empty: a release
};

bool numeric(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Refuses leading zeros, so "0" passes and "01" does not. Eighteen digits always fit in 64 bits,
// which keeps std::stoull from throwing on a long number.
std::optional<std::uint64_t> core_number(std::string_view s) {
  if (!numeric(s) || (s.size() > 1 && s[0] == '0') || s.size() > 18) return std::nullopt;
  return std::stoull(std::string{s});
}

// Empty pieces are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty piece.
// parse_semver relies on this to refuse doubled or trailing dots. The views point into s, so its
// text must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (std::size_t at; (at = s.find(sep)) != std::string_view::npos; s.remove_prefix(at + 1))
    out.push_back(s.substr(0, at));
  out.push_back(s);
  return out;
}

// MAJOR.MINOR.PATCH with an optional "-pre.release" and "+build" (ignored), a leading "v" allowed.
std::optional<Semver> parse_semver(std::string_view s) {
  if (s.starts_with('v')) s.remove_prefix(1);
  // The build part goes first because it may hold a hyphen itself: in "1.0.0+a-b" the hyphen must
  // not start a pre-release.
  if (const auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
  Semver v;
  // The first hyphen starts the pre-release and later ones belong to it. "v1.2.0-rc.1+b7" gives 1,
  // 2, 0 and the identifiers "rc" and "1", while "1.2.0-" is refused for its empty identifier.
  if (const auto dash = s.find('-'); dash != std::string_view::npos) {
    for (const auto id : split(s.substr(dash + 1), '.')) {
      if (id.empty() || (numeric(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
      if (!std::all_of(id.begin(), id.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }))
        return std::nullopt;
      v.pre.emplace_back(id);
    }
    s = s.substr(0, dash);
  }
  const auto parts = split(s, '.');
  if (parts.size() != 3) return std::nullopt;
  const auto a = core_number(parts[0]), b = core_number(parts[1]), c = core_number(parts[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  return v;
}

// Semantic-version precedence: the numbers, then a release above its pre-releases, then the
// pre-release identifiers one by one (numbers below words, numbers by value).
bool newer(const Semver& a, const Semver& b) {
  // The tuples compare major first, then minor, then patch, by value, so 0.10.0 is newer than
  // 0.9.5.
  if (std::tie(a.major, a.minor, a.patch) != std::tie(b.major, b.minor, b.patch))
    return std::tie(a.major, a.minor, a.patch) > std::tie(b.major, b.minor, b.patch);
  // With equal numbers and at least one release, only a release against a pre-release is newer.
  // Two equal releases give false, so the running version is never offered again.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() && !b.pre.empty();
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const auto &x = a.pre[i], &y = b.pre[i];
    if (x == y) continue;
    const bool nx = numeric(x), ny = numeric(y);
    // Parsing refused leading zeros, so the longer digit text is the larger number, whatever its
    // length: "10" beats "9" by size, and "12" beats "11" by text.
    if (nx && ny) return x.size() != y.size() ? x.size() > y.size() : x > y;
    if (nx != ny) return ny;  // a word ranks above a number
    return x > y;
  }
  // Each shared identifier was equal, so the longer list wins: "1.0.0-rc.1" is newer than
  // "1.0.0-rc". Equal lists give false.
  return a.pre.size() > b.pre.size();
}

// RFC 3339 ("2026-01-02T03:04:05.5+03:00") as "2026-01-02 03:04:05 +03:00".
std::optional<std::string> display_date(std::string_view s) {
  // Read by position: digits where the form has them, its separators between.
  std::size_t at = 0;
  // Reads exactly count digits and moves the position past them. The result tells presence, not
  // value, so "00" is a success; after a failure the position may have moved, and callers give up
  // at once.
  const auto digits = [&](std::size_t count) -> std::optional<int> {
    if (s.size() < at + count) return std::nullopt;
    int v = 0;
    for (std::size_t i = 0; i < count; ++i, ++at) {
      if (s[at] < '0' || s[at] > '9') return std::nullopt;
      v = v * 10 + (s[at] - '0');
    }
    return v;
  };
  // Moves on only when the character matches, so a failed try leaves the position for the next
  // choice, as with the optional "." before the offset.
  const auto one_of = [&](std::string_view chars) {
    if (at >= s.size() || chars.find(s[at]) == std::string_view::npos) return false;
    ++at;
    return true;
  };
  const auto year = digits(4);
  if (!year || !one_of("-")) return std::nullopt;
  const auto month = digits(2);
  if (!month || !one_of("-")) return std::nullopt;
  const auto day = digits(2);
  if (!day || !one_of("Tt ")) return std::nullopt;
  const auto hour = digits(2);
  if (!hour || !one_of(":")) return std::nullopt;
  const auto minute = digits(2);
  if (!minute || !one_of(":")) return std::nullopt;
  const auto second = digits(2);
  if (!second) return std::nullopt;
  // The fraction may have any number of digits but at least one. It is checked here and left out
  // of the shown text.
  if (one_of(".")) {
    const std::size_t from = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == from) return std::nullopt;
  }
  std::string offset;
  if (one_of("Zz")) {
    offset = "+00:00";
  } else {
    const std::size_t sign = at;
    // The offset needs its sign, two digits, a colon and two digits, six characters in all. In
    // "2026-01-02T03:04:05.5+03:00" the sign is at position 21, and the six characters from there
    // are "+03:00".
    if (!one_of("+-") || !digits(2) || !one_of(":") || !digits(2)) return std::nullopt;
    offset = std::string{s.substr(sign, 6)};
  }
  // Text left over after the offset makes the whole date invalid.
  if (at != s.size()) return std::nullopt;
  // A second of 60 is let through because RFC 3339 allows leap seconds.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;
  // The fields read so far have fixed widths, so the date is always the first 10 characters and
  // the time the 8 from position 11.
  std::string out{s.substr(0, 10)};
  out += ' ';
  out += s.substr(11, 8);
  out += ' ';
  out += offset;
  return out;
}

// ---- the updater --------------------------------------------------------------------------------

struct Updater {
  // The commands share one path: build_updater makes this from the settings, check turns it into a
  // Release or nothing, and install_update uses the same key again to verify the package.
  std::string endpoint;
  crypto::MinisignKey key;
};

// Filled by check once the version is newer and the manifest's fields are accepted. The signature
// is only parsed by then; install_update verifies it against the downloaded bytes.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  crypto::MinisignSignature signature;
};

// A blank value or one that is not valid UTF-8 counts as not set, so build_updater falls back to
// the value fixed in the build.
std::optional<std::string> given(std::string_view name) {
  auto v = net::setting(name);
  if (!v || trim(*v).empty() || !is_valid_utf8(*v)) return std::nullopt;
  return v;
}

// https everywhere; test builds also take a plain feed on the loopback address.
Result<void> check_address(std::string_view url) {
  const auto parsed = TRY(net::parse_url(url));
  if (parsed.scheme == "https") return {};
#ifdef VZ_TEST_OVERRIDES
  if (parsed.scheme == "http" && parsed.host == "127.0.0.1") return {};
#endif
  return fail(std::string{text::kNotHttps});
}

Result<Updater> build_updater() {
  const std::string endpoint = given("QEV_UPDATE_ENDPOINT").value_or(std::string{build::kUpdateEndpoint});
#ifdef VZ_TEST_OVERRIDES
  const std::string key_text = given("QEV_UPDATE_PUBKEY").value_or(std::string{build::kUpdatePubkey});
#else
  // The signing key is part of the build: a variable in the environment must not swap it.
  const std::string key_text{build::kUpdatePubkey};
#endif
  // Each caller handles this failure in its own way: check_for_update answers "not configured",
  // check_pending_update answers "no update" and install_update puts the reason in its message.
  if (endpoint.empty() || key_text.empty()) return fail(std::string{text::kNothingConfigured});
  TRY(db::with_prefix(text::kBadUrl, check_address(endpoint)));
  auto key = TRY(db::with_prefix(text::kBadKey, crypto::parse_minisign_key(key_text)));
  return Updater{endpoint, key};
}

// A missing key and a null are both "absent", while a value of another type is an error, so a
// malformed manifest is not taken for one that leaves the field out.
Result<std::optional<std::string>> optional_text(const Json& m, const char* key) {
  const auto it = m.find(key);
  if (it == m.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return fail(std::string{text::kBadManifest} + "\"" + key + "\" is not a string");
  return std::optional<std::string>{it->get<std::string>()};
}

Result<std::string> required_text(const Json& m, const char* key) {
  auto v = TRY(optional_text(m, key));
  if (!v) return fail(std::string{text::kBadManifest} + "\"" + key + "\" is missing");
  // The text sits inside the optional, so it is copied unless moved explicitly.
  return std::move(*v);
}

// The newer release the feed offers for this machine, or nothing.
Result<std::optional<Release>> check(const Updater& u) {
  auto reply = net::send({.url = u.endpoint, .max_body = kMaxManifest});
  if (!reply) {
    // An error without a status means that no answer came; one with a status means that the answer
    // began but its body could not be read.
    if (!reply.error().status) return fail(std::string{text::kFeedUnreachable} + reply.error().text);
    return fail(std::string{text::kFeedBody} + reply.error().text);
  }
  if (reply->status < 200 || reply->status > 299)
    return fail(std::string{text::kFeedStatus} + net::status_text(reply->status));
  // The last argument turns exceptions off, so bad JSON comes back as a discarded value, which the
  // next line tests.
  const Json m = Json::parse(reply->body, nullptr, false);
  if (m.is_discarded() || !m.is_object()) return fail(std::string{text::kBadManifest} + "not a JSON object");
  const std::string version = TRY(required_text(m, "version"));
  const auto offered = parse_semver(version);
  if (!offered) return fail(std::string{text::kBadManifest} + "\"version\" is not a semantic version");
  const auto running = parse_semver(build::kVersion);
  // An up-to-date program stops here, before the rest of the manifest is examined. If the running
  // version cannot be parsed, any well-formed offer counts as newer.
  if (running && !newer(*offered, *running)) return std::optional<Release>{};
  const auto platforms = m.find("platforms");
  if (platforms == m.end() || !platforms->is_object())
    return fail(std::string{text::kBadManifest} + "\"platforms\" is not an object");
  const auto entry = platforms->find(kPlatform);
  if (entry == platforms->end()) return std::optional<Release>{};
  if (!entry->is_object()) return fail(std::string{text::kBadManifest} + "the platform entry is not an object");
  Release r;
  // The "v" is dropped so that the version has one form in the interface and in the tenant's row:
  // "v0.3.0" becomes "0.3.0".
  r.version = version.starts_with('v') ? version.substr(1) : version;
  r.notes = TRY(optional_text(m, "notes"));
  if (const auto date = TRY(optional_text(m, "pub_date"))) {
    r.pub_date = display_date(*date);
    if (!r.pub_date) return fail(std::string{text::kBadManifest} + "\"pub_date\" is not an RFC 3339 time");
  }
  r.url = TRY(required_text(*entry, "url"));
  // The package's address obeys the same rule as the feed's, so a manifest served over https
  // cannot point to a plain http download.
  TRY(db::with_prefix(text::kBadManifest, check_address(r.url)));
  const std::string signature = TRY(required_text(*entry, "signature"));
  r.signature = TRY(db::with_prefix(text::kBadSignature, crypto::parse_minisign_signature(signature)));
  // Comparing the key ids finds a foreign signature before the package is offered or downloaded.
  // It does not replace the verification in install_update.
  if (r.signature.key_id != u.key.key_id) return fail(std::string{text::kOtherKey});
  return std::optional<Release>{std::move(r)};
}

// ---- commands -----------------------------------------------------------------------------------

UpdateInfo info_of(const std::optional<Release>& r) {
  // The current version is filled in even when there is no update, so the interface can always
  // show it.
  if (!r) return UpdateInfo{.current_version = std::string{build::kVersion}};
  return UpdateInfo{.available = true,
                    .version = r->version,
                    .current_version = std::string{build::kVersion},
                    .notes = r->notes,
                    .pub_date = r->pub_date};
}

Result<UpdateCheckResult> check_for_update(AppHandle) {
  auto updater = build_updater();
  if (!updater) return UpdateCheckResult{.current_version = std::string{build::kVersion}};
  const auto info = info_of(TRY(check(*updater)));
  return UpdateCheckResult{.configured = true,
                           .available = info.available,
                           .version = info.version,
                           .current_version = info.current_version,
                           .notes = info.notes,
                           .pub_date = info.pub_date};
}

// A failed check changes nothing and reports nothing: the interface asks again a day later.
Result<UpdateInfo> check_pending_update(AppHandle, Database db, std::string tenant_id) {
  auto updater = build_updater();
  if (!updater) return info_of(std::nullopt);
  // The feed is asked before the lock is taken, so a slow server does not hold up the other users
  // of the database.
  auto found = check(*updater);
  if (!found) return info_of(std::nullopt);
  // With no update the version is empty and is still written, so one remembered earlier does not
  // keep raising an alert after it has been installed or withdrawn.
  const std::optional<std::string> version = *found ? std::optional<std::string>{(*found)->version} : std::nullopt;
  {
    auto guard = TRY(db.lock());
    TRY(db::execute(*guard,
                    "UPDATE tenants SET pending_update_version = ?2, pending_update_checked_at = " +
                        std::string{db::kNowSql} + " WHERE id = ?1",
                    tenant_id, version));
  }
  return info_of(*found);
}

// The package's own file name when it is a plain one, else one made from the version.
std::string package_name(const Release& r) {
  std::string_view path = r.url;
  path = path.substr(0, path.find_first_of("?#"));
  const auto slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (plain_name(last)) return std::string{last};
  return "vavarazi-" + r.version + "-" + std::string{kPlatform};
}

Result<UpdateInstallResult> install_update(AppHandle app) {
  auto updater = build_updater();
  if (!updater) return UpdateInstallResult{.message = std::string{text::kNotConfigured} + updater.error()};
  // The feed is read afresh rather than reusing an earlier check, so the address and the signature
  // come from the same manifest.
  const auto release = TRY(check(*updater));
  if (!release) return UpdateInstallResult{.message = std::string{text::kNoUpdate}};
  // A package takes longer than a manifest; the allowance follows the configured time-out.
  auto reply = net::send({.url = release->url, .timeout = net::default_timeout() * 40, .max_body = kMaxPackage});
  if (!reply) return fail(std::string{text::kDownloadFailed} + reply.error().text);
  if (reply->status < 200 || reply->status > 299)
    return fail(std::string{text::kDownloadStatus} + net::status_text(reply->status));
  // Verification runs on the bytes in memory and before anything is written, so a package that
  // fails it never reaches the updates folder.
  TRY(db::with_prefix(text::kVerifyFailed, crypto::minisign_verify(updater->key, release->signature, reply->body)));
  const fs::path dir = app.data_dir / "updates";
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The folder is set to owner-only access even if it already existed. This is skipped when
  // creating it failed, so ec keeps the first error for the message.
  if (!ec) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return fail(std::string{text::kStageFailed} + ec.message());
  const fs::path file = dir / package_name(*release);
  TRY(db::with_prefix(text::kStageFailed, replace_file(file, reply->body, 0600)));
  // A Linux path may hold any bytes, so it is made valid UTF-8 before it joins the message.
  return UpdateInstallResult{.message = std::string{text::kStaged} + sanitize_utf8(file.string())};
}

}  // namespace

// As in the other registrations, the binders follow the order of the handler's parameters. The
// interface sends the tenant as "tenantId", although the parameter is spelled tenant_id.
void register_update_commands(Registry& r) {
  r.add("check_for_update", check_for_update, app_handle());
  r.add("check_pending_update", check_pending_update, app_handle(), db(), arg<std::string>("tenantId"));
  r.add("install_update", install_update, app_handle());
}

}  // namespace vz::cmd
