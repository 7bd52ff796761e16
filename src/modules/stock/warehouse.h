// What the warehouse modules share with each other and with purchasing: the strict row reader of
// their views, the confirm-from-state check, the location check, the new-batch statement, and the
// supplier-return writer.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/query.h"
#include "db/sqlite.h"
#include "frame/frame.h"

namespace vz::cmd {

inline constexpr std::string_view kLocationNotFound = "موقع التخزين غير موجود";

// A new batch, born empty at quantity_current 0 and 'active': the stock routine's first movement
// fills it, so its journal opens at 0. Binds the id, tenant, product, supplier invoice, location,
// batch number, expiry date, quantity received and unit cost as ?1 to ?9.
inline constexpr std::string_view kInsertEmptyBatchSql =
    "INSERT INTO batches (id, tenant_id, product_id, supplier_invoice_id, location_id, batch_number, expiry_date, "
    "quantity_received, quantity_current, unit_cost, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9, 'active')";

// Refuses with kLocationNotFound unless the location is the tenant's and live; an inactive one, or
// one of another branch, passes.
Result<void> require_live_location(db::Connection& conn, std::string_view tenant_id, std::string_view location_id);

// Every row of the statement read as records, or the first failure of a step or a column: a
// warehouse view never answers with rows silently left out.
template <Record R>
Result<std::vector<R>> every_row(db::Statement& s) {
  std::vector<R> out;
  while (TRY(s.step())) out.push_back(TRY(read_row<R>(s)));
  return out;
}

// Every row of `sql` with `values` bound as ?1, ?2, ..., read as strictly as every_row reads them.
template <Record R, class... A>
Result<std::vector<R>> query_every(db::Connection& conn, std::string_view sql, const A&... values) {
  auto stmt = TRY(db::prepare_bound(conn, sql, values...));
  return every_row<R>(stmt);
}

// Refuses with `refusal` unless the tenant's live row `id` of `table` (one of this code's own table
// names, never a value) stands in `status`; no such row answers "Query returned no rows". A document
// (a supplier return, a stock take) is confirmed only from the one state it waits in.
Result<void> require_status(db::Connection& conn, std::string_view table, std::string_view tenant_id,
                            std::string_view id, std::string_view status, std::string_view refusal);

// One line of a supplier return as stored; total is quantity × unit_cost, checked by the caller.
struct SupplierReturnLine {
  std::string product_id;
  std::string batch_id;
  std::int64_t quantity = 0;
  std::int64_t unit_cost = 0;
  std::int64_t total = 0;
  std::optional<std::string> reason;
};

// A supplier return as it is written: the head's values and its lines. The fields are references:
// what they name must outlive the call.
struct SupplierReturnRows {
  std::string_view number_prefix;  // see next_return_number (kit/numbers.h)
  std::string_view tenant_id;
  std::string_view supplier_id;
  std::string_view invoice_id;
  std::string_view branch_id;
  std::string_view return_date;
  std::int64_t total = 0;
  std::string_view status;  // "pending" until confirmed, or "confirmed" when born so
  const std::optional<std::string>& reason;
  const std::optional<std::string>& notes;
  std::string_view created_by;
  const std::vector<SupplierReturnLine>& lines;
};

// Draws the return's number, then inserts the supplier_returns row and one supplier_return_items
// row per line, in order; answers the new return's id. The caller holds the lock and the transaction.
Result<std::string> insert_supplier_return(db::Connection& conn, const SupplierReturnRows& r);

// The refusal of a return line above what its batch holds.
std::string return_above_stock(std::int64_t quantity, std::int64_t available);

}  // namespace vz::cmd
