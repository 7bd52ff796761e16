// What the report modules share: their guard, the period check, the fragments of their statements
// that name the branch's sales, stock totals and local days, and the receivables figure that the dashboard
// and the balance sheet both show.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/database.h"
#include "db/sqlite.h"
#include "frame/registry.h"
#include "kit/guard.h"

namespace vz::cmd::reports {

// Reports read money and stock, so they fail closed like the writers: the session (its tenant is the
// one read), then the "reports" right unless the caller is the dashboard, every role's home screen.
// Taken as lock_writer takes a writer's hold, the lock first:
//   auto [guard, conn, ctx] = TRY(reports::lock_reader(db, auth, tenant_id, branch_id, Right::reports));
enum class Right { session_only, reports };
Result<WriterLock> lock_reader(const Database& db, const AuthSessionState& auth, std::string_view tenant_id,
                               std::string_view branch_id, Right right);

// Declares a report that takes the tenant, the branch and the session, as most reports do.
template <class H>
void add_branch_report(Registry& r, std::string_view name, H handler) {
  r.add(name, handler, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"), auth_session());
}

// Both ends of a period must hold something besides white space; checked before the lock.
Result<void> require_period(std::string_view date_from, std::string_view date_to);

// " WHERE " and the branch's live sales (alias s; ?1 tenant, ?2 branch), then `extra`.
std::string branch_sales_where(std::string_view extra);

// " WHERE " and the branch's kept sales totals (alias t; ?1 tenant, ?2 branch), then `extra`. Its
// quarter column stands for the stamps of its sales in local_days and the other day tests: a quarter
// hour has the local day of every stamp in it.
std::string branch_totals_where(std::string_view extra);

// " AND ..." keeping the rows whose stamp column falls on the local days ?3 to ?4, paired with a looser
// bound on the stored UTC stamp, a day wider on each side, that the date index can serve. The local
// time is worked out only for the stamps of the period's edge UTC days; those between are in once
// they read as a time, which a kept quarter hour always does (Stamps::quarters skips that test).
enum class Stamps { any, quarters };
std::string local_days(std::string_view column, Stamps stamps = Stamps::any);

// The kept stock totals of the branch's live locations (alias st), for figures summed over the branch.
inline constexpr std::string_view kBranchTotals =
    " FROM stock_totals st JOIN storage_locations sl ON sl.id = st.location_id"
    " WHERE sl.tenant_id = ?1 AND sl.branch_id = ?2 AND sl.deleted_at IS NULL";

// What the branch's customers owe: the whole positive balance of every live customer of the tenant
// who has a live sale in the branch.
Result<std::int64_t> customer_receivables(db::Connection& conn, const std::string& tenant_id,
                                          const std::string& branch_id);

// part / base × 100, unrounded; 0.0 when the base is 0 or less.
double percent(std::int64_t part, std::int64_t base);

}  // namespace vz::cmd::reports
