// Automatic backups: one cycle of the backup thread (the thread itself lives in app/) and the
// command that shows the newest automatic backup. The copy and the upload run without the lock,
// so commands go on while a large database is copied and sent.
#include <algorithm>
#include <fstream>

#include "core/log.h"
#include "core/random.h"
#include "core/text.h"
#include "core/time.h"
#include "crypto/sealed.h"
#include "db/query.h"
#include "frame/modules.h"
#include "frame/rows.h"
#include "modules/backups/backups.h"
#include "net/http.h"

namespace vz::cmd {

namespace fs = std::filesystem;

namespace {

// Runs the automatic backup for a caller that polls: auto_backup_look works out from the log when
// a backup is due, runs one cycle if that moment has passed, and answers how long to wait. A cycle
// copies its target's values out under the lock, logs a 'started' row, copies the database, marks
// the row 'completed', then seals and uploads the copy and records the sync result. The backup_log
// table is the schedule's memory, so a restart loses nothing, and a completed local copy counts
// even when its upload fails.
constexpr const char* kSchedulerTarget = "app_lib::commands::settings_backup_scheduler";

std::shared_ptr<spdlog::logger> scheduler_log() { return log::get(kSchedulerTarget); }

// Values copied out under the lock so the cycle can go on without it. An empty endpoint or token
// means there is nowhere to send a backup.
struct AutoBackupTarget {
  std::string endpoint;
  std::string token;
  std::string tenant_id;
};

// A missing row and a failed query both come back as an empty string, which the cycle later takes
// as no target.
std::string stored_sync_value(db::Connection& conn, std::string_view key) {
  auto v = db::query_one<std::string>(conn, "SELECT value FROM cloud_sync_config WHERE key = ?1", key);
  return v ? *v : "";
}

// Needs the lock held by the caller. Endpoint and token come as a pair from one source, the
// owner's server or the stored table, so a token is not sent to the other source's endpoint.
AutoBackupTarget load_auto_backup_target(db::Connection& conn) {
  AutoBackupTarget t;
  auto tenant = db::query_one<std::string>(conn, "SELECT id FROM tenants LIMIT 1");
  t.tenant_id = tenant ? *tenant : "default-tenant";
  if (auto owner = owner_sync_target()) {
    t.endpoint = std::move(owner->endpoint);
    t.token = std::move(owner->token);
  } else {
    t.endpoint = stored_sync_value(conn, "endpoint");
    t.token = stored_sync_value(conn, "token");
  }
  return t;
}

// Loads the whole file, since sealing takes the plaintext in one piece. Errors are bare causes;
// the caller adds "read: ".
Result<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return fail(std::strerror(errno));
  std::string out(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return fail("read error");
  return out;
}

// The cycle after the target is known. Each failure is the cycle's one warning text.
Result<void> auto_backup(const Database& db, const fs::path& data_dir, const AutoBackupTarget& t) {
  // The tenant id becomes part of the file name, so it is checked before a folder is made or a row
  // inserted.
  TRY(check_file_id(t.tenant_id));
  const fs::path folder = TRY(db::with_prefix("backup dir: ", backups_dir(data_dir)));
  // One id serves as the log row's key, the X-Backup-Id header and, after a successful upload, the
  // remote_id.
  const std::string id = new_uuid_v4();
  const std::string started_at = now_iso_timestamp();
  fs::path path;
  std::string live;
  {
    // This hold covers choosing the name, inserting the row that reserves it and reading the live
    // path; it ends before the long copy starts.
    auto guard = TRY(db.lock());
    path = TRY(db::with_prefix(
        "VACUUM: ", unique_backup_path(*guard, folder, t.tenant_id + "_auto_backup_" + backup_file_stamp())));
    TRY(db::execute(*guard,
                    "INSERT INTO backup_log (id, tenant_id, backup_type, file_path, status, sync_status, started_at) "
                    "VALUES (?1, ?2, 'auto', ?3, 'started', 'pending', ?4)",
                    id, t.tenant_id, path.string(), started_at));
    live = live_database_path(*guard);
  }
  const std::string name = path.filename().string();
  // A failed copy returns before the row can become 'completed', so the schedule does not count it
  // and the backup stays due.
  auto copied = snapshot_copy(live, path);
  if (!copied) return fail("VACUUM: " + copied.error());
  {
    // Marked before the upload because the schedule looks at this status alone: a server that is
    // down does not cause a fresh copy at each look.
    auto guard = TRY(db.lock());
    TRY(db::execute(*guard,
                    "UPDATE backup_log SET status = 'completed', file_size = ?2, sha256 = ?3, completed_at = "
                    "strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?1",
                    id, copied->size, copied->sha256));
  }
  auto plain = read_file(path);
  if (!plain) return fail("read: " + plain.error());
  net::Request req;
  req.method = "POST";
  req.url = backup_url(t.endpoint) + "/v1/backups";
  req.body = TRY(crypto::seal_backup_file(t.tenant_id, t.token, *plain));
  // The sealed body is now a second copy in memory; the plaintext is released before the request,
  // which can last as long as its timeout.
  plain->clear();
  plain->shrink_to_fit();
  req.headers = {{"Authorization", "Bearer " + t.token},
                 {"Content-Type", "application/octet-stream"},
                 {"X-Backup-Id", id},
                 {"X-Tenant-Id", t.tenant_id},
                 {"X-Backup-Name", name}};
  req.timeout = net::default_timeout() * 3;  // 90 s, as the manual upload
  auto reply = net::send(req);
  // An error without a status means no HTTP answer came. One with a status means the server did
  // answer, so the status decides below even if the body could not be read.
  if (!reply && !reply.error().status) return fail("upload: " + reply.error().text);
  const long status = reply ? reply->status : *reply.error().status;
  auto guard = TRY(db.lock());
  if (status >= 200 && status <= 299) {
    (void)db::execute(*guard, "UPDATE backup_log SET sync_status = 'synced', remote_id = ?1 WHERE id = ?1", id);
    scheduler_log()->info("backup scheduler: uploaded {} ({} bytes)", name, copied->size);
    return {};
  }
  (void)db::execute(*guard, "UPDATE backup_log SET sync_status = 'failed', error_message = ?2 WHERE id = ?1", id,
                    reply ? sanitize_utf8(reply->body) : std::string());
  return fail("upload failed: HTTP " + net::status_text(status));
}

// Shows the newest automatic row by start time whatever its status, whereas the schedule counts
// only completed ones. No row gives an empty optional, not an error.
Result<std::optional<BackupLogEntry>> get_auto_backup_status(Database db, std::string tenant_id) {
  auto guard = TRY(db.lock());
  auto rows = TRY(query_all<BackupLogEntry>(*guard,
                                            "SELECT " + std::string(kBackupLogColumns) +
                                                " FROM backup_log WHERE tenant_id = ?1 AND backup_type = 'auto' "
                                                "ORDER BY started_at DESC LIMIT 1",
                                            tenant_id));
  if (rows.empty()) return std::optional<BackupLogEntry>{};
  return std::optional<BackupLogEntry>{std::move(rows.front())};
}

}  // namespace

// For example "+12" gives 12, "0" gives 1 and "10000" gives 8760, while "-5", "1.5" and " 6" each
// give 24.
std::int64_t backup_interval_hours(const std::optional<std::string>& text) {
  constexpr std::int64_t kDefault = 24;
  if (!text) return kDefault;
  std::string_view s = *text;
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return kDefault;
  std::uint64_t hours = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return kDefault;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap unnoticed.
    // 18446744073709551615 still passes and is clamped to 8760; with a last digit of 6 the limit
    // drops to 1844674407370955160, the prefix exceeds it, and the result is 24.
    if (hours > (UINT64_MAX - d) / 10) return kDefault;  // beyond 2^64-1: not a number
    hours = hours * 10 + d;
  }
  // At least an hour between cycles, at most a year.
  return static_cast<std::int64_t>(std::clamp<std::uint64_t>(hours, 1, 8760));
}

// The guard's scope closes before auto_backup runs, because that function takes the lock itself.
void run_auto_backup_cycle(const Database& db, const fs::path& data_dir) {
  AutoBackupTarget target;
  {
    auto guard = db.lock();
    if (!guard) return;
    target = load_auto_backup_target(**guard);
  }
  // Without a target the cycle makes no local copy either.
  if (target.endpoint.empty() || target.token.empty()) return;
  scheduler_log()->info("backup scheduler: auto-backup for {}", target.tenant_id);
  if (auto r = auto_backup(db, data_dir, target); !r) scheduler_log()->warn("backup scheduler: {}", r.error());
}

namespace {

// Seconds since the epoch of the newest completed automatic backup stamped no later than `now`.
Result<std::optional<std::int64_t>> newest_auto_backup(db::Connection& conn, std::int64_t now) {
  // MAX over no rows is NULL, so the inner optional means no backup yet, while the outer Result
  // means the query failed. A completed_at that SQLite cannot parse yields NULL and fails the
  // comparison, so it is left out.
  return db::query_one<std::optional<std::int64_t>>(
      conn,
      "SELECT CAST(MAX(strftime('%s', completed_at)) AS INTEGER) FROM backup_log WHERE backup_type = 'auto' AND "
      "status = 'completed' AND completed_at IS NOT NULL AND CAST(strftime('%s', completed_at) AS INTEGER) <= ?1",
      now);
}

std::int64_t epoch_seconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// When the next automatic backup is due, in seconds since the epoch; nullopt when the log cannot
// be read (a poisoned lock or a failed statement: the thread looks again later).
std::optional<std::int64_t> auto_backup_due(const Database& db, const AutoBackupSchedule& schedule, std::int64_t now) {
  auto guard = db.lock();
  if (!guard) return std::nullopt;
  auto newest = newest_auto_backup(**guard, now);
  if (!newest) {
    scheduler_log()->warn("backup scheduler: {}", newest.error());
    return std::nullopt;
  }
  // With a start at second 1000 the first backup is due at 1300; with a newest backup at 10000 and
  // 24 hours, at 96400.
  if (!*newest) return epoch_seconds(schedule.started) + kFirstAutoBackupDelay.count();
  return **newest + schedule.interval_hours * 3600;
}

}  // namespace

std::chrono::seconds auto_backup_look(const Database& db, const fs::path& data_dir, const AutoBackupSchedule& schedule,
                                      std::chrono::system_clock::time_point now) {
  const std::int64_t at = epoch_seconds(now);
  auto due = auto_backup_due(db, schedule, at);
  if (due && *due <= at) {
    run_auto_backup_cycle(db, data_dir);
    // The same `at` is used again, so a copy completed in a later second is not counted yet. With
    // an interval of at least an hour the answer is kAutoBackupLook either way.
    due = auto_backup_due(db, schedule, at);
    // No backup came of it (no target, a failed copy): try again at the next hourly look.
    if (due && *due <= at) due.reset();
  }
  if (!due) return kAutoBackupLook;
  // A backup due in 90 seconds gives 90; one due in 20 hours gives 3600, and the next look
  // computes the rest anew.
  return std::chrono::seconds(std::clamp<std::int64_t>(*due - at, 1, kAutoBackupLook.count()));
}

// The bindings after the handler follow the order of its parameters.
void register_backup_auto_commands(Registry& r) {
  r.add("get_auto_backup_status", get_auto_backup_status, db(), arg<std::string>("tenantId"));
}

}  // namespace vz::cmd
