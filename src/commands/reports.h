// What the report modules share: their guard, the period check, and the receivables figure that the
// dashboard and the balance sheet both show.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/guard.h"
#include "core/result.h"
#include "db/sqlite.h"

namespace vz::cmd::reports {

// Reports read money and stock, so they fail closed like the writers: the session (its tenant is the
// one read), then the "reports" right unless the caller is the dashboard, every role's home screen.
enum class Right { session_only, reports };
Result<SessionContext> require_reader(db::Connection& conn, const AuthSessionState& auth, std::string_view tenant_id,
                                      std::string_view branch_id, Right right);

// Both ends of a period must hold something besides white space; checked before the lock.
Result<void> require_period(std::string_view date_from, std::string_view date_to);

// What the branch's customers owe: the whole positive balance of every live customer of the tenant
// who has a live sale in the branch.
Result<std::int64_t> customer_receivables(db::Connection& conn, const std::string& tenant_id,
                                          const std::string& branch_id);

// part / base × 100, unrounded; 0.0 when the base is 0 or less.
double percent(std::int64_t part, std::int64_t base);

}  // namespace vz::cmd::reports
