// What the warehouse modules share with each other and with purchasing: the strict row reader of
// their views and the supplier-return numbering.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "commands/frame.h"
#include "core/result.h"
#include "db/sqlite.h"

namespace vz::cmd {

// Every row of the statement read as records, or the first failure of a step or a column: a
// warehouse view never answers with rows silently left out.
template <Record R>
Result<std::vector<R>> every_row(db::Statement& s) {
  std::vector<R> out;
  while (TRY(s.step())) out.push_back(TRY(read_row<R>(s)));
  return out;
}

// The next return number of the tenant: prefix ("SRET-" for supplier returns, "PRET-" for purchase
// returns) + (every supplier_returns row of the tenant, whatever its kind, status or deletion, + 1),
// zero-padded to at least five digits. Both kinds share the one count. The caller holds the lock
// and inserts the return under it.
Result<std::string> next_return_number(db::Connection& conn, std::string_view tenant_id, std::string_view prefix);

}  // namespace vz::cmd
