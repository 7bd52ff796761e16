// The warehouse's storage locations: the branch's list with what each holds, and their creation,
// change and switching on or off.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/random.h"
#include "db/active_flag.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/after_change.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "kit/refusals.h"
#include "modules/stock/warehouse.h"

namespace vz::cmd {
namespace {

// Reads go through query_every under a plain lock, while the three writes go through lock_writer.
// Creation inserts a row and builds its answer from the request; update and toggle share
// change_location, which turns a count of zero changed rows into a refusal. Deleted locations are
// filtered out by deleted_at in the list, the update and require_live_location, the check offered
// to other modules. Each write queues its event through after_change once the statement has
// succeeded.
constexpr const char* kLogTarget = "warehouse";

// What a client may set on a location, for both creation and update. The tenant and branch are not
// part of it, so an update cannot move a location to another branch.
struct StorageLocationData {
  std::string name;
  std::optional<std::string> name_ar;
  std::string location_type;
  std::optional<std::string> location_code;
};
VZ_RECORD(StorageLocationData, name, name_ar, location_type, location_code)

struct StorageLocation {
  std::string id;
  std::string tenant_id;
  std::string branch_id;
  std::string name;
  std::optional<std::string> name_ar;
  std::string location_type;
  std::optional<std::string> location_code;
  bool is_active = true;
  // Number of distinct active, live batches stored here, not the units in them.
  std::int64_t item_count = 0;
};
// The order must stay that of the list query's columns, whose last two are bare expressions with
// no name to match on.
VZ_RECORD(StorageLocation, id, tenant_id, branch_id, name, name_ar, location_type, location_code, is_active, item_count)

Result<std::vector<StorageLocation>> get_storage_locations(Database db, std::string tenant_id, std::string branch_id) {
  auto guard = TRY(db.lock());
  // The batch conditions sit in the join and not in WHERE, so a location with no active batch
  // stays in the list with a count of 0. With three active batches and one disposed, it counts 3.
  // Inactive locations are listed too, with is_active false.
  return query_every<StorageLocation>(
      *guard,
      "SELECT l.id, l.tenant_id, l.branch_id, l.name, l.name_ar, l.location_type, l.location_code, l.is_active = 1, "
      "COUNT(DISTINCT b.id) FROM storage_locations l LEFT JOIN batches b ON b.location_id = l.id AND "
      "b.status = 'active' AND b.deleted_at IS NULL WHERE l.tenant_id = ?1 AND l.branch_id = ?2 AND l.deleted_at IS "
      "NULL GROUP BY l.id ORDER BY l.location_type ASC, l.name ASC",
      tenant_id, branch_id);
}

// The kinds the table knows, and the texts, checked before the lock.
Result<void> check_location_data(const StorageLocationData& data) {
  TRY(check_record_texts(data));
  const auto& t = data.location_type;
  // The match is exact, so "Shelf" with a capital is refused.
  if (t != "shelf" && t != "fridge" && t != "warehouse") return fail("نوع موقع التخزين غير صالح");
  return {};
}

Result<StorageLocation> create_storage_location(Database db, std::string tenant_id, std::string branch_id,
                                                StorageLocationData data, AuthSessionState auth) {
  TRY(check_location_data(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", branch_id, {"warehouse"}));
  // The branch must belong to the signed-in tenant; otherwise the new location would hang under a
  // branch of someone else, or under none.
  if (!TRY(db::has_row(conn, "SELECT 1 FROM branches WHERE id = ?1 AND tenant_id = ?2", branch_id, ctx.tenant_id)))
    return fail(std::string{kBranchNotFound});
  const std::string id = new_uuid_v4();
  // is_active is not among the inserted columns, so the true answered below holds as long as the
  // column's default is 1.
  TRY(db::execute(conn,
                  "INSERT INTO storage_locations (id, tenant_id, branch_id, name, name_ar, location_type, "
                  "location_code) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                  id, ctx.tenant_id, branch_id, data.name, data.name_ar, data.location_type, data.location_code));
  after_change(
      conn, ctx,
      {.command = "create_storage_location", .outbox = "warehouse_location_created", .log_target = kLogTarget});
  // The request's record, not a read-back: what was asked for is what was stored.
  return StorageLocation{.id = id,
                         .tenant_id = ctx.tenant_id,
                         .branch_id = branch_id,
                         .name = data.name,
                         .name_ar = data.name_ar,
                         .location_type = data.location_type,
                         .location_code = data.location_code,
                         .is_active = true,
                         .item_count = 0};
}

// One change to a live location of the tenant: `write` runs it for the signed-in tenant and answers
// how many rows changed. A change that names no live location is refused and queues nothing.
template <class Write>
Result<void> change_location(const Database& db, const AuthSessionState& auth, std::string_view tenant_id,
                             std::string_view command, std::string_view outbox, Write write) {
  // No branch is given, as update and toggle name a location by its id and tenant alone.
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"warehouse"}));
  // A failed statement returns through TRY with its own error; only a statement that ran and
  // matched nothing becomes kLocationNotFound.
  if (TRY(write(conn, ctx.tenant_id)) == 0) return fail(std::string{kLocationNotFound});
  after_change(
      conn,
      {.command = command, .tenant = ctx.tenant_id, .actor = ctx.user_id, .outbox = outbox, .log_target = kLogTarget});
  return {};
}

Result<void> update_storage_location(Database db, std::string location_id, std::string tenant_id,
                                     StorageLocationData data, AuthSessionState auth) {
  TRY(check_location_data(data));
  return change_location(
      db, auth, tenant_id, "update_storage_location", "warehouse_location_updated",
      [&](db::Connection& conn, const std::string& tenant) {
        // SQLite counts the rows an UPDATE matches even when the values stay the same, so saving a
        // location without edits answers 1 and is not taken for a missing one. All four values are
        // written each time: an absent name_ar or location_code clears the stored one.
        return db::execute(conn,
                           "UPDATE storage_locations SET name = ?1, name_ar = ?2, "
                           "location_type = ?3, location_code = ?4, updated_at = " +
                               std::string{db::kNowSql} + " WHERE id = ?5 AND tenant_id = ?6 AND deleted_at IS NULL",
                           data.name, data.name_ar, data.location_type, data.location_code, location_id, tenant);
      });
}

Result<void> toggle_storage_location_active(Database db, std::string location_id, std::string tenant_id,
                                            AuthSessionState auth) {
  return change_location(db, auth, tenant_id, "toggle_storage_location_active", "warehouse_location_toggled",
                         [&](db::Connection& conn, const std::string& tenant) {
                           // The request carries no wanted state, so the result depends on the
                           // flag as stored. The count it answers is judged by change_location
                           // like that of an update.
                           return db::flip_active(conn, "storage_locations", location_id, tenant);
                         });
}

}  // namespace

// Defined outside the unnamed namespace because warehouse.h declares it for other modules. It
// reads on the caller's connection, so inside a transaction it also sees that transaction's own
// changes.
Result<void> require_live_location(db::Connection& conn, std::string_view tenant_id, std::string_view location_id) {
  if (!TRY(db::has_row(conn, "SELECT 1 FROM storage_locations WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
                       location_id, tenant_id)))
    return fail(std::string{kLocationNotFound});
  return {};
}

void register_warehouse_location_commands(Registry& r) {
  r.add("get_storage_locations", get_storage_locations, db(), arg<std::string>("tenantId"),
        arg<std::string>("branchId"));
  r.add("create_storage_location", create_storage_location, db(), arg<std::string>("tenantId"),
        arg<std::string>("branchId"), arg<StorageLocationData>("data"), auth_session());
  // Update and toggle take the location id before the tenant id, unlike the two commands above.
  // Both are strings, so a swap would compile and then match no row.
  r.add("update_storage_location", update_storage_location, db(), arg<std::string>("locationId"),
        arg<std::string>("tenantId"), arg<StorageLocationData>("data"), auth_session());
  r.add("toggle_storage_location_active", toggle_storage_location_active, db(), arg<std::string>("locationId"),
        arg<std::string>("tenantId"), auth_session());
}

}  // namespace vz::cmd
