// Supplier returns in two steps: recorded as pending, then confirmed, when the stock leaves; and the
// return writer that purchase returns share.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"
#include "core/random.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/after_change.h"
#include "kit/checks.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "kit/numbers.h"
#include "kit/refusals.h"
#include "kit/stock.h"
#include "modules/stock/warehouse.h"

namespace vz::cmd {
namespace {

// Lists supplier returns, records new ones and confirms them. Creating checks the request's lines
// on their own, then under the writer lock checks the invoice and batches, and stores a pending
// header with its lines; no batch changes at that point. Confirming reads those stored lines back,
// lowers each batch through StockWriter and marks the header confirmed, all in one transaction, so
// stock and status change together. The confirm step relies on the stored rows alone: the caller
// passes no quantities, batches or branch a second time.
constexpr const char* kLogTarget = "warehouse";
constexpr std::string_view kReturnNotPending = "مرتجعات المورد ليست قيد الانتظار";

// One line as the caller sends it. It carries no line total: checked_return works that out from
// quantity and unit_cost, so a caller cannot send a total that disagrees with them.
struct SupplierReturnItemData {
  std::string product_id;
  std::string batch_id;
  std::int64_t quantity = 0;
  std::int64_t unit_cost = 0;
  std::optional<std::string> reason;
};
VZ_RECORD(SupplierReturnItemData, product_id, batch_id, quantity, unit_cost, reason)

struct SupplierReturnCreateData {
  std::string supplier_id;
  std::string invoice_id;
  std::string return_date;
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  std::vector<SupplierReturnItemData> items;
};
VZ_RECORD(SupplierReturnCreateData, supplier_id, invoice_id, return_date, reason, notes, items)

struct SupplierReturn {
  std::string id;
  std::string supplier_id;
  std::string supplier_name;
  std::string invoice_id;
  std::optional<std::string> invoice_number;
  std::string return_number;
  std::string return_date;
  std::int64_t total_amount = 0;
  std::string status;
  std::optional<std::string> reason;
  std::string created_by_name;
  std::string created_at;
  std::int64_t item_count = 0;
};
// The select in get_supplier_returns lists its columns in this same order and gives them no
// aliases (s.name fills supplier_name, u.full_name fills created_by_name). A field added or moved
// here needs the same change there.
VZ_RECORD(SupplierReturn, id, supplier_id, supplier_name, invoice_id, invoice_number, return_number, return_date,
          total_amount, status, reason, created_by_name, created_at, item_count)

Result<std::vector<SupplierReturn>> get_supplier_returns(Database db, std::string tenant_id,
                                                         std::optional<std::string> supplier_id) {
  // Numbering starts at 2 because ?1 is the tenant. With no supplier given nothing is added and
  // the tenant's returns of all suppliers are listed.
  db::Filters f{2};
  f.add_given(" AND r.supplier_id = ?", supplier_id);
  auto guard = TRY(db.lock());
  // The joins are inner ones, so a return needs its supplier, invoice and creator rows to appear,
  // but none of the three is tested for deleted_at: a return stays listed after its supplier is
  // soft-deleted. The subquery counts lines, not units, so one line of 12 pieces counts as 1. The
  // rowid settles the order of returns that share a created_at.
  auto stmt = TRY(db::prepare_bound(
      *guard,
      "SELECT r.id, r.supplier_id, s.name, r.invoice_id, i.invoice_number, r.return_number, r.return_date, "
      "r.total_amount, r.status, r.reason, u.full_name, r.created_at, (SELECT COUNT(*) FROM supplier_return_items it "
      "WHERE it.supplier_return_id = r.id) FROM supplier_returns r JOIN suppliers s ON s.id = r.supplier_id "
      "JOIN supplier_invoices i ON i.id = r.invoice_id JOIN users u ON u.id = r.created_by "
      "WHERE r.tenant_id = ?1 AND r.deleted_at IS NULL" +
          f.sql() + " ORDER BY r.created_at DESC, r.rowid DESC",
      tenant_id));
  TRY(f.bind(stmt));
  return every_row<SupplierReturn>(stmt);
}

// What checked_return hands to the insert: the lines with their totals filled in, and a total that
// is the sum of exactly those lines.
struct CheckedReturn {
  std::vector<SupplierReturnLine> lines;
  std::int64_t total = 0;
};

// The lines' checks that need no database, the lines as they are stored and the return's total.
Result<CheckedReturn> checked_return(const std::vector<SupplierReturnItemData>& items) {
  // The first bad line ends the check and nothing is kept. Lines of 3 at 250 and 2 at 100 give
  // line totals 750 and 200 and a return total of 950.
  CheckedReturn out;
  for (const auto& line : items) {
    if (line.quantity < 1) return fail(std::string{kQuantityBelowOne});
    if (line.unit_cost < 0) return fail(std::string{kNegativeAmount});
    // The unit cost, the line total and the final sum are each checked, since passing one does not
    // imply the next: a cost within range can leave it once multiplied, and line totals that each
    // fit can add up to one that does not.
    TRY(money::check_stored(line.unit_cost));
    const std::int64_t line_total = TRY(money::mul(line.quantity, line.unit_cost));
    TRY(money::check_stored(line_total));
    out.total = TRY(money::add(out.total, line_total));
    out.lines.push_back({line.product_id, line.batch_id, line.quantity, line.unit_cost, line_total, line.reason});
  }
  TRY(money::check_stored(out.total));
  return out;
}

// The goods must go back on a live invoice of this supplier, from live batches it brought in.
Result<void> check_return_sources(db::Connection& conn, const std::string& tenant_id,
                                  const SupplierReturnCreateData& d) {
  // All three keys must match one row, so an invoice of another supplier or tenant gets the same
  // answer as one that does not exist.
  if (!TRY(db::has_row(conn,
                       "SELECT 1 FROM supplier_invoices WHERE id = ?1 AND tenant_id = ?2 AND supplier_id = ?3 AND "
                       "deleted_at IS NULL",
                       d.invoice_id, tenant_id, d.supplier_id)))
    return fail(std::string{kInvoiceNotFound});
  for (const auto& line : d.items) {
    // The inner optional is the column's own NULL, the outer result tells whether the row was
    // found. A batch with no invoice is therefore found but never equals invoice_id, and is
    // refused by the second test. Quantities are not compared with stock here; that happens at
    // confirmation, when the batch may hold a different amount.
    auto batch = db::query_one<std::optional<std::string>>(
        conn,
        "SELECT supplier_invoice_id FROM batches WHERE id = ?1 AND tenant_id = ?2 AND product_id = ?3 AND "
        "deleted_at IS NULL",
        line.batch_id, tenant_id, line.product_id);
    if (!batch) return fail(std::string{kBatchNotFound});
    if (*batch != d.invoice_id) return fail("الدفعة لا تنتمي لهذه الفاتورة");
  }
  return {};
}

Result<std::string> create_supplier_return(Database db, std::string tenant_id, std::string branch_id,
                                           std::string user_id, SupplierReturnCreateData data, AuthSessionState auth) {
  // These three checks need no connection, so a malformed request is refused before the writer
  // lock is taken.
  const auto checked = TRY(checked_return(data.items));
  TRY(check_date(data.return_date, kReturnDateField));
  TRY(check_record_texts(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, branch_id, {"warehouse"}));
  TRY(check_return_sources(conn, ctx.tenant_id, data));
  // The header and its lines go in together: if one line fails to insert, no header with a partial
  // set of lines remains. The tenant and creator come from ctx rather than from the arguments.
  const std::string id = TRY(db::in_transaction(conn, [&] {
    return insert_supplier_return(conn, {.number_prefix = "SRET-",
                                         .tenant_id = ctx.tenant_id,
                                         .supplier_id = data.supplier_id,
                                         .invoice_id = data.invoice_id,
                                         .branch_id = branch_id,
                                         .return_date = data.return_date,
                                         .total = checked.total,
                                         .status = "pending",
                                         .reason = data.reason,
                                         .notes = data.notes,
                                         .created_by = ctx.user_id,
                                         .lines = checked.lines});
  }));
  // Called once the transaction has succeeded, so a refused or failed return announces nothing.
  after_change(conn, ctx,
               {.command = "create_supplier_return", .outbox = "supplier_return_created", .log_target = kLogTarget});
  return id;
}

struct ReturnLine {
  std::string batch_id;
  std::int64_t quantity = 0;
};
// The query in confirm_supplier_return selects these two columns in this order.
VZ_RECORD(ReturnLine, batch_id, quantity)

// Each line lowers its batch by its quantity, reading what the previous line left; a line above
// what the batch holds refuses the whole return.
Result<void> apply_return_lines(db::Connection& conn, const SessionContext& ctx, const std::string& return_id,
                                const std::string& branch_id, const std::vector<ReturnLine>& lines) {
  StockWriter writer{conn};
  for (const auto& line : lines) {
    // Read inside the loop because two lines may name the same batch. With 10 in stock and lines
    // of 6 and 5, the first leaves 4 and the second is refused as 5 > 4; a quantity read once up
    // front would let both through.
    const std::int64_t current = TRY(db::query_one<std::int64_t>(
        conn, "SELECT quantity_current FROM batches WHERE id = ?1 AND tenant_id = ?2", line.batch_id, ctx.tenant_id));
    if (line.quantity > current) return fail(return_above_stock(line.quantity, current));
    // The delta is negative because goods leave. From a batch of 10, returning 4 leaves 6 and the
    // status active, while returning 10 leaves 0 and the status returned.
    TRY(writer.apply({.tenant_id = ctx.tenant_id,
                      .batch_id = line.batch_id,
                      .branch_id = branch_id,
                      .user_id = ctx.user_id,
                      .movement_type = "supplier_return",
                      .delta = -line.quantity,
                      .stored = StoredChange::size,
                      .status_at_zero = "returned",
                      .status_above_zero = "active",
                      .reference_type = "supplier_return",
                      .reference_id = return_id}));
  }
  // Reached only when every line has been applied. It does not test the old status again: the
  // caller has done so under the same lock.
  TRY(db::execute(conn,
                  "UPDATE supplier_returns SET status = 'confirmed', confirmed_by = ?3, confirmed_at = " +
                      std::string{db::kNowSql} + ", updated_at = " + std::string{db::kNowSql} +
                      " WHERE id = ?1 AND tenant_id = ?2",
                  return_id, ctx.tenant_id, ctx.user_id));
  return {};
}

Result<void> confirm_supplier_return(Database db, std::string return_id, std::string tenant_id, std::string user_id,
                                     AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, "", {"warehouse"}));
  // Stops a second confirmation: the first one left the status confirmed, so the same lines cannot
  // be taken from stock twice.
  TRY(require_status(conn, "supplier_returns", ctx.tenant_id, return_id, "pending", kReturnNotPending));
  const auto lines = TRY(query_every<ReturnLine>(
      conn,
      "SELECT batch_id, quantity FROM supplier_return_items WHERE supplier_return_id = ?1 AND tenant_id = ?2 "
      "ORDER BY rowid",
      return_id, ctx.tenant_id));
  // The movements are booked on the branch stored when the return was created, since this command
  // takes no branch argument.
  const auto branch_id = TRY(db::query_one<std::string>(
      conn, "SELECT branch_id FROM supplier_returns WHERE id = ?1 AND tenant_id = ?2", return_id, ctx.tenant_id));
  // A refusal on a later line also undoes the batches already lowered by earlier ones, and the
  // return stays pending.
  TRY(db::in_transaction(conn, [&] { return apply_return_lines(conn, ctx, return_id, branch_id, lines); }));
  after_change(conn, ctx,
               {.command = "confirm_supplier_return",
                .audit = AuditNote{.action = "confirm", .entity = "supplier_return", .id = return_id},
                .outbox = "supplier_return_confirmed",
                .log_target = kLogTarget});
  return {};
}

}  // namespace

Result<void> require_status(db::Connection& conn, std::string_view table, std::string_view tenant_id,
                            std::string_view id, std::string_view status, std::string_view refusal) {
  // A table name cannot be bound as a parameter, so it is joined into the SQL text and must be a
  // fixed name from code, never user input. A missing or deleted row leaves through TRY with the
  // query's own error; the caller's refusal text is used only when the row exists with another
  // status.
  const auto stored = TRY(db::query_one<std::string>(
      conn, "SELECT status FROM " + std::string{table} + " WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL", id,
      tenant_id));
  if (stored != status) return fail(std::string{refusal});
  return {};
}

Result<std::string> insert_supplier_return(db::Connection& conn, const SupplierReturnRows& r) {
  // Opens no transaction of its own, so the caller must run it inside one, as
  // create_supplier_return does, to keep the number, header and lines together. It stores the
  // given status and total as they are and leaves batches untouched.
  const std::string number = TRY(next_return_number(conn, r.tenant_id, r.number_prefix));
  const std::string id = new_uuid_v4();
  TRY(db::execute(conn,
                  "INSERT INTO supplier_returns (id, tenant_id, supplier_id, invoice_id, branch_id, return_number, "
                  "return_date, total_amount, status, reason, notes, created_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                  "?8, ?9, ?10, ?11, ?12)",
                  id, r.tenant_id, r.supplier_id, r.invoice_id, r.branch_id, number, r.return_date, r.total, r.status,
                  r.reason, r.notes, r.created_by));
  auto stmt = TRY(conn.prepare(
      "INSERT INTO supplier_return_items (id, tenant_id, supplier_return_id, product_id, batch_id, quantity, "
      "unit_cost, total_price, reason) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
  for (const auto& l : r.lines) {
    // One prepared statement serves all lines. SQLite refuses new bindings on a statement that has
    // been run and not reset, so the reset must come before bind_all.
    TRY(stmt.reset());
    TRY(stmt.bind_all(new_uuid_v4(), r.tenant_id, id, l.product_id, l.batch_id, l.quantity, l.unit_cost, l.total,
                      l.reason));
    TRY(stmt.run());
  }
  return id;
}

// Puts the requested quantity first and the available one second; both are plain integers, so
// swapped arguments would compile and give a misleading message.
std::string return_above_stock(std::int64_t quantity, std::int64_t available) {
  return "كمية الإرجاع (" + std::to_string(quantity) + ") أكبر من المتاح (" + std::to_string(available) + ")";
}

// The arguments are listed in the order of each function's parameters. Note that
// confirm_supplier_return takes the return id before the tenant id; both are strings, so the
// compiler would not notice a swap.
void register_warehouse_supplier_return_commands(Registry& r) {
  r.add("get_supplier_returns", get_supplier_returns, db(), arg<std::string>("tenantId"),
        opt<std::string>("supplierId"));
  r.add("create_supplier_return", create_supplier_return, db(), arg<std::string>("tenantId"),
        arg<std::string>("branchId"), arg<std::string>("userId"), arg<SupplierReturnCreateData>("data"),
        auth_session());
  r.add("confirm_supplier_return", confirm_supplier_return, db(), arg<std::string>("returnId"),
        arg<std::string>("tenantId"), arg<std::string>("userId"), auth_session());
}

}  // namespace vz::cmd
