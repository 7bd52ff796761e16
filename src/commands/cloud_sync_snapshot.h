// Table snapshots: the whole content of 23 tables as one branch sees them, sent to the owner's
// server in one request with the ids deleted since the last successful push, and the commands that
// send snapshots.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/database.h"

namespace vz::cmd {

// Ids of the tenant's active, not deleted branches: the main branch first, then oldest first; an
// empty list is the one id "main-branch".
Result<std::vector<std::string>> list_active_branches(const Database& db, std::string_view tenant_id);

// One snapshot of the branch: the statements run under one lock, the request is sent without it,
// and a 2xx answer removes exactly the deletion rows that were sent. The number of row objects sent.
Result<std::uint64_t> push_all_tables(const Database& db, std::string_view tenant_id, std::string_view branch_id);

}  // namespace vz::cmd
