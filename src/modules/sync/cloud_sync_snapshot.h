// Table snapshots: the whole content of 23 tables as one branch sees them, sent to the owner's
// server in one request with the ids deleted since the last successful push, and the commands that
// send snapshots.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/database.h"
#include "db/sqlite.h"

namespace vz::cmd {

// The refusals of every snapshot sender when the owner's server is not set up; the interface tells
// them apart from real failures.
inline constexpr std::string_view kSnapshotNoEndpoint = "لم يتم تكوين QEV_OWNER_SYNC_ENDPOINT";
inline constexpr std::string_view kSnapshotNoToken = "لم يتم تكوين QEV_OWNER_SYNC_TOKEN";

// Ids of the tenant's active, not deleted branches: the main branch first, then oldest first; an
// empty list is the one id "main-branch".
Result<std::vector<std::string>> list_active_branches(const Database& db, std::string_view tenant_id);

// One snapshot of the branch: the statements run under one lock, the request is sent without it,
// and a 2xx answer removes exactly the deletion rows that were sent. The number of row objects sent
// (the tenant-wide tables included, deletions not). No endpoint or token: its refusal above, before
// the database is touched. A reply that is not JSON fails whatever its status; a status outside
// 200..299 fails with "فشلت المزامنة (<code> <reason>): " + the reply's `error` text or
// "خطأ غير معروف". Deletion rows stay on every failure.
Result<std::uint64_t> push_all_tables(const Database& db, std::string_view tenant_id, std::string_view branch_id);

// What one push sends: the request body (the 23 tables by name in byte order, each
// {"deletedIds":[…],"rows":[…]}), the number of row objects in it, and the ids of the deletion rows
// whose record ids it carries. Deletion rows under a name outside the 23 are neither sent nor listed.
struct SnapshotBatch {
  std::string body;
  std::uint64_t rows = 0;
  std::vector<std::string> deletion_ids;
};

// The 23 tables in the order they are read: the payload key and the one statement of each (?1 the
// tenant, ?2 the branch; users, branches and audit_log have ?1 only).
struct SnapshotStatement {
  std::string_view key;
  std::string_view sql;
};
std::span<const SnapshotStatement> snapshot_statements();

// Builds the push body on a connection the caller holds locked. Never fails: a statement that cannot
// run sends its table empty, one that fails midway sends the rows read before the failure.
SnapshotBatch build_snapshot_batch(db::Connection& conn, std::string_view tenant_id, std::string_view branch_id);

}  // namespace vz::cmd
