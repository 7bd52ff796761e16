// Document numbers: the tenant's named counters of sales, returns and purchases, and the count
// behind supplier and purchase return numbers.
#pragma once
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/sqlite.h"

namespace vz::cmd {

// Advances the tenant's counter and answers prefix + value, zero-padded to five digits (longer
// values in full). Runs inside the caller's transaction, so a rolled-back document gives its number
// back. A tenant without the counter row gets "Query returned no rows".
Result<std::string> next_sequence_number(db::Connection& conn, std::string_view tenant_id,
                                         std::string_view counter_name);

// The next return number of the tenant: prefix ("SRET-" for supplier returns, "PRET-" for purchase
// returns) + (every supplier_returns row of the tenant, whatever its kind, status or deletion, + 1),
// zero-padded to at least five digits. Both kinds share the one count. The caller holds the lock
// and inserts the return under it.
Result<std::string> next_return_number(db::Connection& conn, std::string_view tenant_id, std::string_view prefix);

}  // namespace vz::cmd
