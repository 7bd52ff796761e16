#include "app/setup.h"

#include <chrono>
#include <thread>

#include "app/data_dir.h"
#include "app/process.h"
#include "core/log.h"
#include "core/thread_priority.h"
#include "crypto/secrets.h"
#include "crypto/tokens.h"
#include "db/open.h"
#include "modules/backups/backups.h"
#include "modules/sync/cloud_sync_scheduler.h"
#include "modules/sync/settings_sync_config.h"
#include "net/settings.h"
#include "net/sync_store.h"

namespace vz::app {
namespace {

namespace fs = std::filesystem;

// The background work of the setup step. Each slot is filled by the module that owns the work; a
// slot that starts a thread does it with spawn_detached, which stops the program when it cannot.

// Each of these threads runs behind the lanes: nobody waits at a till for it.
void spawn_behind(std::string_view name, std::function<void()> loop) {
  spawn_detached(name, [loop = std::move(loop)] {
    run_behind_the_tills();
    loop();
  });
}

// The launch values of the sync endpoint and token, then the stored ones over them, into the sync
// store where the senders read them (never the real environment once threads run).
void export_sync_settings(const Database& db) {
  const auto& cfg = config();
  net::sync_store().replace(
      {cfg.get("QEV_OWNER_SYNC_ENDPOINT").value_or(""), cfg.get("QEV_OWNER_SYNC_TOKEN").value_or("")});
  cmd::load_sync_settings(db, net::sync_store());
}
// The outbox sender thread.
void start_sync_scheduler(const Database& db, const CloudSyncRuntime& runtime) {
  cmd::start_sync_scheduler(db, runtime, [](std::function<void()> loop) { spawn_behind("outbox", std::move(loop)); });
}
// The table snapshot thread: it sleeps first, so the first push comes 300 s after start.
void start_snapshot_scheduler(const Database& db) {
  cmd::start_snapshot_scheduler(db, [](std::function<void()> loop) { spawn_behind("snapshot", std::move(loop)); });
}
// The backup scheduler thread: it looks at start and then at least hourly, and backs up when one
// interval has passed since the newest automatic backup in the log (a few minutes after start when
// there is none), so a program that runs only a few hours a day still backs up every day.
void start_backup_scheduler(const Database& db, const fs::path& dir) {
  const std::int64_t hours = cmd::backup_interval_hours(config().get("QEV_BACKUP_INTERVAL_HOURS"));
  log::get("app_lib::commands::settings_backup_scheduler")->info("backup scheduler: interval={}h", hours);
  const cmd::AutoBackupSchedule schedule{.started = std::chrono::system_clock::now(), .interval_hours = hours};
  spawn_behind("vz-backup", [db, dir, schedule] {
    for (;;) std::this_thread::sleep_for(cmd::auto_backup_look(db, dir, schedule, std::chrono::system_clock::now()));
  });
}

}  // namespace

void setup_app(const LaunchOptions& options, StateRegistry& registry) {
  auto& cfg = config();
  // 1. Where the data lives.
  auto dir = resolve_data_dir(options, cfg);
  if (!dir) stop("فشل الحصول على مجلد بيانات التطبيق", dir.error());
  // 2. The folder itself.
  if (auto made = create_data_dir(*dir); !made) stop("فشل إنشاء مجلد بيانات التطبيق", made.error());
  cmd::keep_backups_private(*dir);
  // 3. The database, migrated and seeded.
  db::DbSettings settings{cfg.get("QEV_INITIAL_ADMIN_PASSWORD").value_or(""), *dir};
  auto database = db::open_database(*dir / "vavarazi.db", settings);
  if (!database) stop("فشل تهيئة قاعدة البيانات", database.error());
  // 4. The sync-busy flag (clear) and the signed-in session (empty).
  CloudSyncRuntime runtime;
  AuthSessionState auth;
  // 5. The token secret; its error already carries its own message.
  if (auto token = crypto::init_token_secret(*dir, cfg.get("QEV_TOKEN_SECRET")); !token) stop_with(token.error());
  // 6-7. The configuration key, then the backup key.
  auto config_key = crypto::load_secret_key(*dir, cfg.get("QEV_CLOUD_CONFIG_SECRET"), "backup_config_secret.key");
  if (!config_key) stop_with(config_key.error());
  auto backup_key = crypto::load_secret_key(*dir, cfg.get("QEV_CLOUD_BACKUP_SECRET"), "backup_backup_secret.key");
  if (!backup_key) stop_with(backup_key.error());
  // 8. Into their set-once cells.
  crypto::set_cloud_config_secret(*config_key);
  crypto::set_backup_secret(*backup_key);
  // The network code reads its settings (the update feed, the sync intervals) from the same
  // configuration; set before the threads read them.
  net::set_setting_lookup([](std::string_view name) { return config().get(name); });
  // 9-12. Sync settings and the background threads.
  export_sync_settings(*database);
  start_sync_scheduler(*database, runtime);
  start_snapshot_scheduler(*database);
  start_backup_scheduler(*database, *dir);
  // 13. The shared state, in this order, and the data folder for the file commands.
  registry.manage(*database);
  registry.manage(runtime);
  registry.manage(auth);
  registry.manage(AppHandle{*dir});
  log::get("setup")->info("setup finished");
  // 14. Done: the shell may deliver commands from now on.
}

}  // namespace vz::app
