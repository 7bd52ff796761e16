// Cloud backups: the tenant's backup target (endpoint and sealed token), the transfer commands and
// the restore from the cloud. The lock is taken around database work only, never across a request.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/random.h"
#include "core/text.h"
#include "crypto/sealed.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/guard.h"
#include "modules/backups/backups.h"
#include "net/http.h"

namespace vz::cmd {

namespace fs = std::filesystem;

namespace {

// A whole database travels in one body.
constexpr std::size_t kMaxBackupBody = std::size_t{1} << 36;

// Serves both as the working target, with the token in clear, and as the reply to the settings
// commands, which pass it through masked() first. The id and last_sync_at are empty when the
// target comes from the owner's server. Whether a transfer can run is decided by configured(),
// from endpoint and token.
struct CloudBackupConfig {
  std::optional<std::string> id;
  std::string cloud_endpoint;
  std::string cloud_token;
  bool cloud_enabled = false;
  std::optional<std::string> last_sync_at;
};
VZ_RECORD(CloudBackupConfig, id, cloud_endpoint, cloud_token, cloud_enabled, last_sync_at)

struct CloudConfigInput {
  std::string cloud_endpoint;
  std::string cloud_token;
  bool cloud_enabled = false;
};
VZ_RECORD(CloudConfigInput, cloud_endpoint, cloud_token, cloud_enabled)

struct CloudBackupItem {
  // The one field a list entry must have; the others stay null when the server leaves them out or
  // sends another type.
  std::string remote_id;
  std::optional<std::string> file_name;
  std::optional<std::int64_t> file_size;
  std::optional<std::string> created_at;
  std::optional<std::string> uploaded_by;
};
VZ_RECORD(CloudBackupItem, remote_id, file_name, file_size, created_at, uploaded_by)

bool configured(const CloudBackupConfig& t) { return !trim(t.cloud_endpoint).empty() && !trim(t.cloud_token).empty(); }

// Works on its own copy, so the caller's token stays usable. An empty token stays empty, which
// lets the receiver tell "none set" from "set but hidden".
CloudBackupConfig masked(CloudBackupConfig t) {
  t.cloud_token = t.cloud_token.empty() ? "" : std::string(crypto::kTokenMask);
  return t;
}

// The tenant's effective target, token in clear: the stored row when its trimmed endpoint and
// opened token are both non-empty, else the owner's sync server + "/v1/backups", else empty.
Result<CloudBackupConfig> load_backup_target(db::Connection& conn, const std::string& tenant_id) {
  // Needs the lock held by the caller. The tenant has at most one row, since the save relies on
  // tenant_id being unique.
  auto stmt = TRY(db::prepare_bound(
      conn,
      "SELECT id, cloud_endpoint, cloud_token, cloud_enabled, last_sync_at FROM cloud_config WHERE tenant_id = ?1",
      tenant_id));
  if (TRY(stmt.step())) {
    CloudBackupConfig row;
    row.id = TRY(stmt.text(0));
    row.cloud_endpoint = std::string(trim(TRY(stmt.text(1))));
    const std::string stored = TRY(stmt.text(2));
    row.cloud_enabled = TRY(stmt.i64(3)) != 0;
    row.last_sync_at = TRY(stmt.opt_text(4));
    if (!trim(stored).empty()) {
      // A token that cannot be opened is returned as an error. Falling through instead would
      // quietly send this tenant's backups to the owner's server.
      row.cloud_token = TRY(crypto::open_stored_token(tenant_id, stored));
      // Both halves must be present; a row with only one of them is dropped whole and the fallback
      // is used, without mixing the two sources.
      if (!row.cloud_endpoint.empty() && !row.cloud_token.empty()) return row;
    }
  }
  CloudBackupConfig fallback;
  if (auto owner = owner_sync_target()) {
    // The owner's endpoint is a server root and gets the path added, so "host/" becomes
    // "host/v1/backups". A tenant's own endpoint is taken as the full collection address and gets
    // no suffix.
    fallback.cloud_endpoint = backup_url(owner->endpoint) + "/v1/backups";
    fallback.cloud_token = owner->token;
    fallback.cloud_enabled = true;
  }
  return fallback;
}

// The guard dies on return, so the caller holds a plain copy and can go on to the network without
// the lock.
Result<CloudBackupConfig> locked_target(const Database& db, const std::string& tenant_id) {
  auto guard = TRY(db.lock());
  return load_backup_target(*guard, tenant_id);
}

// What a command needs from the database before its request, copied out so that nothing refers to
// the connection afterwards.
struct WriterAndTarget {
  SessionContext who;
  CloudBackupConfig target;
};

// The settings writer and the tenant's target, read under one lock; kCloudNotConfigured when the
// target is empty.
Result<WriterAndTarget> writer_and_target(const Database& db, const AuthSessionState& auth,
                                          const std::string& tenant_id) {
  WriterAndTarget out;
  {
    auto guard = TRY(db.lock());
    out.who = TRY(require_writer(*guard, auth, tenant_id, "", "", {"settings"}));
    // The session's tenant id is used from here on, not the argument the command was called with.
    out.target = TRY(load_backup_target(*guard, out.who.tenant_id));
  }
  if (!configured(out.target)) return fail(std::string(kCloudNotConfigured));
  return out;
}

// Reading asks for the same settings right as saving. A tenant with no target gets an empty config
// rather than an error.
Result<CloudBackupConfig> get_cloud_config(Database db, std::string tenant_id, AuthSessionState auth) {
  auto guard = TRY(db.lock());
  TRY(require_writer(*guard, auth, tenant_id, "", "", {"settings"}));
  return masked(TRY(load_backup_target(*guard, tenant_id)));
}

Result<CloudBackupConfig> save_cloud_config(Database db, std::string tenant_id, CloudConfigInput data,
                                            AuthSessionState auth) {
  const std::string endpoint(trim(data.cloud_endpoint));
  const std::string token(trim(data.cloud_token));
  // A disabled config may be saved with empty fields; an enabled one may not. Both values are
  // already trimmed, so spaces alone count as empty.
  if (data.cloud_enabled && (endpoint.empty() || token.empty()))
    return fail("نقطة النهاية السحابية والرمز مطلوبان عند تفعيل النسخ الاحتياطي السحابي");
  // Sealed before the lock: the cipher needs no database.
  const std::string sealed = TRY(crypto::seal_stored_token(tenant_id, token));
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  TRY(require_writer(conn, auth, tenant_id, "", "", {"settings"}));
  // The update part leaves out id and last_sync_at, so an existing row keeps both; the new UUID
  // and the NULL matter only for a tenant's first save.
  TRY(db::with_prefix(
      "فشل حفظ إعدادات السحابة: ",
      db::execute(conn,
                  "INSERT INTO cloud_config (id, tenant_id, cloud_endpoint, cloud_token, cloud_enabled, "
                  "last_sync_at) VALUES (?1, ?2, ?3, ?4, ?5, NULL) ON CONFLICT(tenant_id) DO UPDATE SET "
                  "cloud_endpoint = excluded.cloud_endpoint, cloud_token = excluded.cloud_token, "
                  "cloud_enabled = excluded.cloud_enabled",
                  new_uuid_v4(), tenant_id, endpoint, sealed, data.cloud_enabled)));
  // Read back rather than echoed, so the reply is the target in effect. After saving empty fields
  // that can be the owner's server.
  return masked(TRY(load_backup_target(conn, tenant_id)));
}

// ---- the wire -----------------------------------------------------------------------------------

net::Request backup_request(std::string method, std::string url, const std::string& token) {
  net::Request req;
  req.method = std::move(method);
  req.url = std::move(url);
  req.headers = {{"Authorization", "Bearer " + token}};
  req.timeout = net::default_timeout() * 3;  // 90 s; tests shorten the default
  // The limit is 2^36 bytes, 64 GiB, because a download brings the whole sealed database as one
  // reply.
  req.max_body = kMaxBackupBody;
  return req;
}

// First present key only, even when its value has the wrong type.
const Json* first_key(const Json& obj, std::initializer_list<const char*> keys) {
  // The pointer refers into `obj` and is valid only while that value lives unchanged.
  for (const char* k : keys)
    if (auto it = obj.find(k); it != obj.end()) return &*it;
  return nullptr;
}

// A first key of the wrong type ends the search: {"remote_id": 5, "id": "a"} gives nullopt, not
// "a".
std::optional<std::string> string_at(const Json& obj, std::initializer_list<const char*> keys) {
  const Json* v = first_key(obj, keys);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// An entry that is no object or has no text id gives nullopt and is skipped by the list, since no
// later command could address it.
std::optional<CloudBackupItem> read_backup_list_item(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  auto id = string_at(v, {"remote_id", "id", "file_id"});
  if (!id) return std::nullopt;
  CloudBackupItem item;
  item.remote_id = std::move(*id);
  item.file_name = string_at(v, {"file_name", "name"});
  if (const Json* size = first_key(v, {"file_size", "size"}); size && size->is_number_integer()) {
    if (size->is_number_unsigned()) {
      const auto u = size->get<std::uint64_t>();
      // A size above INT64_MAX is left null; the cast would otherwise turn it into a negative
      // number. Fractions and numbers sent as text are left null too.
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) item.file_size = static_cast<std::int64_t>(u);
    } else {
      item.file_size = size->get<std::int64_t>();
    }
  }
  item.created_at = string_at(v, {"created_at", "uploaded_at"});
  item.uploaded_by = string_at(v, {"uploaded_by", "user"});
  return item;
}

// Accepts a bare array or an object holding the array under "backups" or "items". Any other shape
// gives an empty list, not an error.
std::vector<CloudBackupItem> parse_backup_list(const Json& v) {
  const Json* list = nullptr;
  if (v.is_array()) {
    list = &v;
  } else if (v.is_object()) {
    // Unlike first_key, a key whose value is no array is passed over: {"backups": null, "items":
    // [...]} still yields the items.
    for (const char* k : {"backups", "items"})
      if (auto it = v.find(k); it != v.end() && it->is_array()) {
        list = &*it;
        break;
      }
  }
  std::vector<CloudBackupItem> out;
  if (!list) return out;
  for (const Json& e : *list)
    if (auto item = read_backup_list_item(e)) out.push_back(std::move(*item));
  return out;
}

Result<std::vector<CloudBackupItem>> get_cloud_backups(Database db, std::string tenant_id) {
  const CloudBackupConfig target = TRY(locked_target(db, tenant_id));
  // No target is an ordinary state for the list, so it shows as empty; the transfer commands
  // answer the same state with kCloudNotConfigured.
  if (!configured(target)) return std::vector<CloudBackupItem>{};
  auto reply = net::send(backup_request("GET", backup_url(target.cloud_endpoint), target.cloud_token));
  if (!reply) {
    // Without a status the request got no answer; with one, the answer began but its body could
    // not be read. The two texts tell these apart.
    if (!reply.error().status) return fail("فشل جلب النسخ الاحتياطية السحابية: " + reply.error().text);
    return fail("فشل قراءة استجابة النسخ الاحتياطية السحابية: " + reply.error().text);
  }
  if (reply->status < 200 || reply->status > 299)
    return fail("فشل جلب النسخ الاحتياطية السحابية: HTTP " + net::status_text(reply->status));
  Json body;
  // This parse throws on bad JSON, and the catch turns that into the command's own error.
  try {
    body = Json::parse(reply->body);
  } catch (const Json::parse_error& e) {
    return fail(std::string("قائمة النسخ الاحتياطي السحابي ليست JSON صالحة: ") + e.what());
  }
  return parse_backup_list(body);
}

Result<std::string> read_whole_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return fail(std::strerror(errno));
  std::string out;
  std::error_code ec;
  // The size is only a hint for reserving memory; failing to get it does not fail the read.
  const auto size = fs::file_size(p, ec);
  if (!ec) out.reserve(size);
  out.assign(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return fail("read error");
  return out;
}

Result<BackupLogEntry> upload_backup_to_cloud(Database db, AppHandle app, std::string tenant_id, std::string user_id,
                                              AuthSessionState auth) {
  const SessionContext who = TRY(require_session(auth, tenant_id, user_id, ""));
  // The local backup comes before the target is looked up, so a tenant without a cloud target
  // still ends up with a completed local copy, and then gets the error.
  BackupLogEntry entry = TRY(create_local_backup(db, app.data_dir, who));
  const CloudBackupConfig target = TRY(locked_target(db, who.tenant_id));
  if (!configured(target)) return fail(std::string(kCloudNotConfigured));
  if (!entry.file_path) return fail("مسار ملف النسخ الاحتياطي مفقود");
  auto plain = read_whole_file(*entry.file_path);
  if (!plain) return fail("فشل قراءة النسخة الاحتياطية المحلية: " + plain.error());
  net::Request req = backup_request("POST", backup_url(target.cloud_endpoint), target.cloud_token);
  // Sealed with the tenant id and the target's token, the same pair download_cloud_backup passes
  // to open the file again.
  req.body = TRY(crypto::seal_backup_file(who.tenant_id, target.cloud_token, *plain));
  // Frees the plaintext before sending, so that only the sealed copy of the database stays in
  // memory during the upload.
  plain->clear();
  plain->shrink_to_fit();
  const std::string name = fs::path(*entry.file_path).filename().string();
  req.headers.emplace_back("Content-Type", "application/octet-stream");
  req.headers.emplace_back("X-Backup-Id", entry.id);
  req.headers.emplace_back("X-Tenant-Id", who.tenant_id);
  req.headers.emplace_back("X-Backup-Name", name.empty() ? entry.id + ".db.enc" : name);
  auto reply = net::send(req);
  if (!reply) {
    if (!reply.error().status) return fail("فشل رفع السحابة: " + reply.error().text);
    // Here an unreadable reply is a failure even with a success status, since the body may name
    // the id under which the server keeps the backup.
    return fail("فشل قراءة استجابة الرفع: " + reply.error().text);
  }
  if (reply->status < 200 || reply->status > 299) {
    // The lock is taken again only now that the request is over. The server's reply is kept as the
    // row's error after cleaning its UTF-8, as it can be arbitrary bytes.
    auto guard = TRY(db.lock());
    (void)db::execute(*guard, "UPDATE backup_log SET sync_status = 'failed', error_message = ?2 WHERE id = ?1",
                      entry.id, sanitize_utf8(reply->body));
    return fail("فشل رفع السحابة بالحالة " + net::status_text(reply->status));
  }
  // Starts as the id sent in X-Backup-Id and gives way to one the server names: {"id": "b7"} gives
  // "b7", while a body such as "ok" keeps the own id.
  std::string remote_id = entry.id;
  // With exceptions turned off, a body that is not JSON comes back as a discarded value, so it
  // does not fail an upload the server has accepted.
  const Json body = Json::parse(reply->body, nullptr, false);
  if (!body.is_discarded() && body.is_object())
    if (auto id = string_at(body, {"remote_id", "id", "file_id"})) remote_id = std::move(*id);
  {
    // The first update must succeed, because it stores the remote id. The second only stamps the
    // time and matches no row when the tenant has no config of its own, so its result is ignored.
    auto guard = TRY(db.lock());
    TRY(db::with_prefix(
        "فشل تحديث حالة مزامنة النسخ الاحتياطي: ",
        db::execute(*guard,
                    "UPDATE backup_log SET sync_status = 'synced', remote_id = ?2, error_message = NULL "
                    "WHERE id = ?1",
                    entry.id, remote_id)));
    (void)db::execute(*guard,
                      "UPDATE cloud_config SET last_sync_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') "
                      "WHERE tenant_id = ?1",
                      who.tenant_id);
  }
  // The entry was filled before the upload, so it is brought in line with the updated row by hand.
  entry.sync_status = "synced";
  entry.remote_id = remote_id;
  return entry;
}

Result<void> delete_cloud_backup(Database db, std::string tenant_id, std::string remote_id, AuthSessionState auth) {
  const auto [who, target] = TRY(writer_and_target(db, auth, tenant_id));
  auto reply = net::send(backup_request("DELETE", backup_url(target.cloud_endpoint, remote_id), target.cloud_token));
  // An error that carries a status still goes on, because the status alone decides whether the
  // delete worked.
  if (!reply && !reply.error().status) return fail("فشل حذف النسخة الاحتياطية السحابية: " + reply.error().text);
  // The body is not read: a status is all a delete answers.
  const long status = reply ? reply->status : *reply.error().status;
  if (status < 200 || status > 299) return fail("فشل حذف النسخة الاحتياطية السحابية: HTTP " + net::status_text(status));
  // The local backup and its row stay; the row only loses its remote link and returns to
  // 'pending'. A failure here is ignored because the cloud copy is already gone.
  auto guard = TRY(db.lock());
  (void)db::execute(*guard,
                    "UPDATE backup_log SET remote_id = NULL, sync_status = 'pending' WHERE tenant_id = ?1 AND "
                    "remote_id = ?2",
                    who.tenant_id, remote_id);
  return {};
}

// The tenant id goes in as it stands, so callers must have passed it through check_file_id; the
// remote id is sanitised. Tenant "t1" and remote id "a/b" give "t1_a_b.db". Download and
// confirmation both use this function, so they agree on the name.
fs::path staging_file(const fs::path& data_dir, const std::string& tenant_id, const std::string& remote_id) {
  return data_dir / "restore-staging" / (tenant_id + "_" + sanitize_backup_id(remote_id) + ".db");
}

// The bytes at `file`, written whole and the owner's alone (0600) from the file's creation.
Result<void> write_private(const fs::path& file, const std::string& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(std::strerror(errno));
  (void)::fchmod(fd, 0600);  // a leftover file keeps its mode through O_CREAT
  std::size_t done = 0;
  // A write may take only part of the data, so the loop continues from what was written, and a
  // call interrupted by a signal is repeated.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before close, which may overwrite errno.
      const int err = errno;
      ::close(fd);
      return fail(std::strerror(err));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as part of the
  // write.
  if (::close(fd) != 0) return fail(std::strerror(errno));
  return {};
}

// Fetches one backup and leaves the opened database in restore-staging. Nothing is written until
// the envelope has opened, and the file appears under its name only whole.
Result<fs::path> download_cloud_backup(const fs::path& data_dir, const std::string& tenant_id,
                                       const CloudBackupConfig& target, const std::string& remote_id) {
  auto reply = net::send(backup_request("GET", backup_url(target.cloud_endpoint, remote_id), target.cloud_token));
  if (!reply) {
    if (!reply.error().status) return fail("فشل تنزيل السحابة: " + reply.error().text);
    return fail("فشل قراءة استجابة السحابة: " + reply.error().text);
  }
  if (reply->status < 200 || reply->status > 299)
    return fail("فشل تنزيل السحابة بالحالة " + net::status_text(reply->status));
  // Fails before the disk is touched when the tenant id or token does not open the envelope.
  std::string plain = TRY(crypto::open_backup_file(tenant_id, target.cloud_token, reply->body));
  reply->body.clear();
  // An empty base would turn the staging folder into a path relative to the working directory.
  if (data_dir.empty()) return fail("فشل الحصول على مجلد بيانات التطبيق: no data folder");
  // Must come before the write, which creates the file but not its folder.
  TRY(staging_dir(data_dir));
  const fs::path file = staging_file(data_dir, tenant_id, remote_id);
  std::error_code ec;
  fs::path part = file;
  part += ".part";
  if (auto w = write_private(part, plain); !w) {
    fs::remove(part, ec);
    return fail("فشل كتابة النسخة الاحتياطية المؤقتة: " + w.error());
  }
  // Replaces an earlier staged copy of the same backup in one step, so a repeated download needs
  // no cleanup first.
  fs::rename(part, file, ec);
  if (ec) {
    fs::remove(part, ec);
    return fail("فشل كتابة النسخة الاحتياطية المؤقتة: " + ec.message());
  }
  return file;
}

// Restores in one call or two. Without `confirm` the backup is staged and previewed; a later call
// can pass that staged path with `confirm` and skip the download. With `confirm` and no path, the
// download and the restore happen together.
Result<RestorePreview> restore_from_cloud(Database db, AppHandle app, std::string tenant_id, std::string remote_id,
                                          bool confirm, std::optional<std::string> staged_file_path,
                                          AuthSessionState auth) {
  // The target is required even when a staged file is given, so a tenant without one is refused
  // here in both steps.
  const auto [who, target] = TRY(writer_and_target(db, auth, tenant_id));
  TRY(check_file_id(who.tenant_id));
  // Each character yields one output character, so the result is empty only for an empty id.
  if (sanitize_backup_id(remote_id).empty()) return fail(std::string(kInvalidFileId));
  fs::path file;
  if (staged_file_path && !trim(*staged_file_path).empty()) {
    // The expected path is rebuilt from tenant and remote id, and the given one must resolve to
    // exactly that file. A path to another tenant's copy or to another backup is refused.
    const fs::path expected = staging_file(app.data_dir, who.tenant_id, remote_id);
    file = TRY(resolve_inside(*staged_file_path, expected.parent_path(), expected.filename().string()));
  } else {
    file = TRY(download_cloud_backup(app.data_dir, who.tenant_id, target, remote_id));
  }
  // The staged file is left in place on this path, for the confirming call.
  if (!confirm) return preview_backup_file(remote_id, file);
  // A confirmed restore leaves no decrypted copy behind, whether it succeeds or not.
  struct Removed {
    // Refers to `file`, which is declared earlier and so outlives this object. The guard below is
    // declared later and is destroyed first, so the lock is already released when the file is
    // removed.
    const fs::path& file;
    ~Removed() { remove_staged_backup(file); }
  } removed{file};
  // Checked again even if an earlier call showed a preview, because the file has been lying on
  // disk since. The counts are taken now, as the staged copy is gone by the time the caller gets
  // them.
  RestorePreview preview = TRY(preview_backup_file(remote_id, file));
  const fs::path folder = TRY(backups_dir(app.data_dir));
  // Held from choosing the safety copy's name to the end of the restore, so confirm_restore logs
  // that name in the same hold and no other command of this process uses the database in between.
  auto guard = TRY(db.lock());
  const fs::path safety =
      TRY(unique_backup_path(*guard, folder, who.tenant_id + "_temp_backup_" + backup_file_stamp()));
  // No checksum is passed, since the download brings none; `staged` makes confirm_restore work on
  // this file instead of copying it first.
  TRY(confirm_restore(*guard, who, app.data_dir, {.file = file, .staged = true}, safety));
  return preview;
}

}  // namespace

// For example "host/v1/backups//" with the id "a.b" gives "host/v1/backups/a_b".
std::string backup_url(std::string_view collection, std::optional<std::string_view> id) {
  while (collection.ends_with('/')) collection.remove_suffix(1);
  std::string out(collection);
  if (id) out += "/" + sanitize_backup_id(*id);
  return out;
}

// Used for both the URL and the staging file name. "é.db" becomes "__db": one "_" for the two-byte
// letter and one for the dot.
std::string sanitize_backup_id(std::string_view id) {
  std::string out;
  for (std::size_t i = 0; i < id.size();) {
    const auto c = static_cast<unsigned char>(id[i]);
    if (c < 0x80) {
      // Only bytes below 0x80 reach isalnum, which keeps its argument in the valid range.
      out += (std::isalnum(c) || c == '-') ? static_cast<char>(c) : '_';
      ++i;
      continue;
    }
    // One "_" per scalar: skip the continuation bytes of a multi-byte sequence.
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // Starts at 1 so that even a stray continuation byte moves the loop forward. A cut-off
    // sequence ends at the first byte that does not belong to it: E2 82 followed by "A" gives
    // "_A".
    std::size_t j = 1;
    while (j < len && i + j < id.size() && (static_cast<unsigned char>(id[i + j]) & 0xC0) == 0x80) ++j;
    out += '_';
    i += j;
  }
  return out;
}

// The quoted argument names are what callers must send, and each list follows its handler's
// parameter order. Only stagedFilePath is bound as optional.
void register_backup_cloud_commands(Registry& r) {
  r.add("get_cloud_config", get_cloud_config, db(), arg<std::string>("tenantId"), auth_session());
  r.add("save_cloud_config", save_cloud_config, db(), arg<std::string>("tenantId"), arg<CloudConfigInput>("data"),
        auth_session());
  r.add("get_cloud_backups", get_cloud_backups, db(), arg<std::string>("tenantId"));
  r.add("upload_backup_to_cloud", upload_backup_to_cloud, db(), app_handle(), arg<std::string>("tenantId"),
        arg<std::string>("userId"), auth_session());
  r.add("delete_cloud_backup", delete_cloud_backup, db(), arg<std::string>("tenantId"), arg<std::string>("remoteId"),
        auth_session());
  r.add("restore_from_cloud", restore_from_cloud, db(), app_handle(), arg<std::string>("tenantId"),
        arg<std::string>("remoteId"), arg<bool>("confirm"), opt<std::string>("stagedFilePath"), auth_session());
}

}  // namespace vz::cmd
