// Purchase invoices as the user drafts and reads them: the branch's list, one invoice with its
// lines, and the two draft writers. Nothing here touches stock or money; confirmation does.
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"
#include "core/random.h"
#include "core/time.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/after_change.h"
#include "kit/checks.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "kit/numbers.h"
#include "modules/purchasing/purchases.h"

namespace vz::cmd {
namespace {

// Lists and reads purchase invoices and saves drafts of them. A write first checks the input and
// works out the figures without the lock, then takes the writer lock, checks the supplier and
// products against stored rows, and saves header and lines in one transaction. It answers with the
// invoice read back under that same lock, so the caller sees what was stored. The totals, state
// and load functions after the unnamed namespace are the ones purchases.h declares; the two that
// read take a connection and rely on the lock their caller holds.
constexpr const char* kLogTarget = "purchases_invoices";

// Both draft writers take this shape. An edit must send the whole invoice, because
// update_purchase_invoice overwrites the header fields and replaces the lines: an absent discount
// or tax is stored as 0, and absent notes replace the stored ones.
struct PurchaseCreateData {
  std::string supplier_id;
  std::string invoice_date;
  std::optional<std::string> invoice_number;  // accepted, never stored: the counter numbers drafts
  std::optional<std::string> notes;
  std::optional<std::int64_t> discount;
  std::optional<std::int64_t> tax_amount;
  std::vector<PurchaseItemInput> items;
};
VZ_RECORD(PurchaseCreateData, supplier_id, invoice_date, invoice_number, notes, discount, tax_amount, items)

struct PurchaseInvoiceSummary {
  std::string id;
  std::string invoice_number;
  std::string supplier_name;
  std::string invoice_date;
  // Counts invoice lines, not units: two lines of 10 pieces each give 2.
  std::int64_t items_count = 0;
  std::int64_t total = 0;
  std::int64_t amount_paid = 0;
  std::string status;
  std::string payment_status;
  bool has_overdue_schedule = false;
  std::string created_at;
};
// Keep this order in step with the columns selected in get_purchase_invoices.
VZ_RECORD(PurchaseInvoiceSummary, id, invoice_number, supplier_name, invoice_date, items_count, total, amount_paid,
          status, payment_status, has_overdue_schedule, created_at)

// Refusals that need no stored data, shared by create and update, before the lock.
Result<PurchaseTotals> checked_totals(const PurchaseCreateData& data) {
  // purchase_totals accepts an empty list and would return a subtotal of 0, so an invoice without
  // lines has to be refused here.
  if (data.items.empty()) return fail("يجب إضافة صنف واحد على الأقل");
  TRY(check_date(data.invoice_date, kInvoiceDateField));
  for (const auto& i : data.items) TRY(check_date(i.expiry_date, kExpiryDateField));
  TRY(check_record_texts(data));
  return purchase_totals(data.items, data.discount.value_or(0), data.tax_amount.value_or(0));
}

// The supplier and every line's product must be the tenant's live ones, for a new draft and an
// edited one alike (the foreign keys alone would answer in the engine's words). Only a new draft
// needs an active supplier.
Result<void> check_draft_parties(db::Connection& conn, std::string_view tenant_id, const PurchaseCreateData& data,
                                 bool new_draft) {
  // The flag is fetched instead of being a condition of the query, so that an inactive supplier
  // gets a different answer from a missing one, and an edit can still go through when the supplier
  // has become inactive.
  auto active = db::query_one<bool>(
      conn, "SELECT is_active FROM suppliers WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL", data.supplier_id,
      tenant_id);
  // A missing row and a failed read both end here, with the same message.
  if (!active) return fail("المورد غير موجود");
  if (new_draft && !*active) return fail("المورد غير نشط");
  for (const auto& i : data.items) {
    // EXISTS yields a row even when the product is missing, so TRY passes on only a failure of the
    // query itself; a missing product arrives as false.
    const bool exists = TRY(db::query_one<bool>(
        conn, "SELECT EXISTS(SELECT 1 FROM products WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL)",
        i.product_id, tenant_id));
    if (!exists) return fail("المنتج غير موجود: " + i.product_id);
  }
  return {};
}

// Opens no transaction of its own. Both callers run it inside theirs, so a failure at the third
// line also takes back the first two and the header change. The totals must come from this same
// data, because subtotals are matched to lines by index.
Result<void> insert_lines(db::Connection& conn, std::string_view tenant_id, std::string_view invoice_id,
                          const PurchaseCreateData& data, const PurchaseTotals& totals) {
  // Prepared once and run again for each line.
  auto stmt = TRY(conn.prepare(
      "INSERT INTO supplier_invoice_items (id, tenant_id, invoice_id, product_id, batch_number, expiry_date, "
      "quantity, unit_cost, sale_price, subtotal) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
  for (std::size_t n = 0; n < data.items.size(); ++n) {
    const auto& i = data.items[n];
    TRY(db::with_prefix("فشل إضافة الصنف: ", [&]() -> Result<void> {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // reset must come before the bind on each pass.
      TRY(stmt.reset());
      TRY(stmt.bind_all(new_uuid_v4(), tenant_id, invoice_id, i.product_id, i.batch_number, i.expiry_date, i.quantity,
                        i.unit_cost, i.sale_price, totals.line_subtotals[n]));
      return stmt.run();
    }));
  }
  return {};
}

Result<std::vector<PurchaseInvoiceSummary>> get_purchase_invoices(
    Database db, std::string tenant_id, std::string branch_id, std::optional<std::string> supplier_id,
    std::optional<std::string> status, std::optional<std::string> date_from, std::optional<std::string> date_to) {
  // A bad date range is refused before the lock is taken.
  TRY(check_date_range(date_from, date_to));
  auto guard = TRY(db.lock());
  // ?3 is the business day, so an instalment due today is not yet overdue.
  db::Filters f{4};
  f.add_text(" AND si.supplier_id = ?", supplier_id);
  f.add_text(" AND si.status = ?", status);
  // Both date bounds are inclusive: the same day in date_from and date_to lists that day's
  // invoices.
  f.add_text(" AND si.invoice_date >= ?", date_from);
  f.add_text(" AND si.invoice_date <= ?", date_to);
  // The fixed text uses ?1 to ?3 and the filters are numbered from 4, so another fixed parameter
  // means moving that start as well. The supplier join does not look at deleted_at, so invoices of
  // a supplier deleted later stay in the list.
  return query_filtered<PurchaseInvoiceSummary>(
      *guard,
      "SELECT si.id, si.invoice_number, s.name AS supplier_name, si.invoice_date, "
      "(SELECT COUNT(*) FROM supplier_invoice_items WHERE invoice_id = si.id) AS items_count, si.total, "
      "si.amount_paid, si.status, si.payment_status, "
      "(SELECT EXISTS(SELECT 1 FROM supplier_payment_schedules WHERE invoice_id = si.id AND is_paid = 0 AND "
      "deleted_at IS NULL AND DATE(due_date) < ?3)) AS has_overdue_schedule, si.created_at "
      "FROM supplier_invoices si JOIN suppliers s ON si.supplier_id = s.id "
      "WHERE si.tenant_id = ?1 AND si.branch_id = ?2 AND si.deleted_at IS NULL" +
          f.sql() + " ORDER BY si.created_at DESC",
      f, tenant_id, branch_id, utc_today());
}

Result<PurchaseInvoiceDetail> get_purchase_invoice(Database db, std::string tenant_id, std::string invoice_id) {
  auto guard = TRY(db.lock());
  return load_purchase_invoice(*guard, tenant_id, invoice_id);
}

Result<PurchaseInvoiceDetail> create_purchase_draft(Database db, std::string tenant_id, std::string branch_id,
                                                    std::string user_id, PurchaseCreateData data,
                                                    AuthSessionState auth) {
  const auto totals = TRY(checked_totals(data));
  // From here on the tenant and user written to the rows come from ctx, not from the arguments.
  // The guard lives to the end of the function, so it covers the checks, the transaction and the
  // final read.
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, branch_id, {"purchases"}));
  TRY(check_draft_parties(conn, ctx.tenant_id, data, true));

  const std::string id = new_uuid_v4();
  {
    // The inner block ends the transaction before after_change runs, so the follow-up work happens
    // only for a draft that is already committed.
    auto tx = TRY(db::Transaction::begin(conn));
    // Drawn inside the transaction: a draft that fails gives its number back.
    const std::string number = TRY(next_sequence_number(conn, ctx.tenant_id, "purchase_number"));
    // A new draft starts as unpaid with amount_paid 0, whatever its total is. The header goes in
    // before its lines, which refer to it by id.
    TRY(db::with_prefix(
        "فشل إنشاء الفاتورة: ",
        db::execute(conn,
                    "INSERT INTO supplier_invoices (id, tenant_id, branch_id, supplier_id, invoice_number, "
                    "invoice_date, status, payment_status, subtotal, discount, tax_amount, total, amount_paid, notes, "
                    "created_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'draft', 'unpaid', ?7, ?8, ?9, ?10, 0, ?11, ?12)",
                    id, ctx.tenant_id, branch_id, data.supplier_id, number, data.invoice_date, totals.subtotal,
                    data.discount.value_or(0), data.tax_amount.value_or(0), totals.total, data.notes, ctx.user_id)));
    TRY(insert_lines(conn, ctx.tenant_id, id, data, totals));
    TRY(tx.commit());
  }
  after_change(conn, ctx,
               {.command = "create_purchase_draft", .outbox = "purchase_draft_created", .log_target = kLogTarget});
  return load_purchase_invoice(conn, ctx.tenant_id, id);
}

Result<PurchaseInvoiceDetail> update_purchase_invoice(Database db, std::string tenant_id, std::string invoice_id,
                                                      PurchaseCreateData data, AuthSessionState auth) {
  const auto totals = TRY(checked_totals(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"purchases"}));
  // Read under the same guard as the write below, so the status cannot change through this
  // Database between the check and the update.
  const auto invoice = TRY(read_invoice_state(conn, ctx.tenant_id, invoice_id));
  if (invoice.status != "draft") return fail("لا يمكن تعديل فاتورة مؤكدة أو ملغاة");
  // Checked before the transaction begins, so a refusal leaves the old lines untouched.
  TRY(check_draft_parties(conn, ctx.tenant_id, data, false));
  {
    auto tx = TRY(db::Transaction::begin(conn));
    // Every line is replaced, so every line gets a new id.
    TRY(db::execute(conn, "DELETE FROM supplier_invoice_items WHERE invoice_id = ?1 AND tenant_id = ?2", invoice_id,
                    ctx.tenant_id));
    TRY(insert_lines(conn, ctx.tenant_id, invoice_id, data, totals));
    // The invoice number, status, payment status and amount paid are not in the list and keep
    // their values. Subtotal and total are written together with the new lines, so header and
    // lines agree once committed.
    TRY(db::execute(conn,
                    "UPDATE supplier_invoices SET supplier_id = ?2, invoice_date = ?3, notes = ?4, discount = ?5, "
                    "tax_amount = ?6, subtotal = ?7, total = ?8, updated_at = " +
                        std::string{db::kNowSql} + " WHERE id = ?1 AND tenant_id = ?9",
                    invoice_id, data.supplier_id, data.invoice_date, data.notes, data.discount.value_or(0),
                    data.tax_amount.value_or(0), totals.subtotal, totals.total, ctx.tenant_id));
    TRY(tx.commit());
  }
  return load_purchase_invoice(conn, ctx.tenant_id, invoice_id);
}

}  // namespace

// Works line by line, then on the header. Lines of 3 × 500 and 2 × 250 give line subtotals 1500
// and 500 and a subtotal of 2000; discount 100 and tax 50 make the total 1950. The line subtotals
// keep the order of the input, which insert_lines depends on.
Result<PurchaseTotals> purchase_totals(const std::vector<PurchaseItemInput>& lines, std::int64_t discount,
                                       std::int64_t tax_amount) {
  if (discount < 0 || tax_amount < 0) return fail(std::string{kNegativeAmount});
  TRY(money::check_stored(discount));
  TRY(money::check_stored(tax_amount));
  PurchaseTotals t;
  t.line_subtotals.reserve(lines.size());
  for (const auto& l : lines) {
    if (l.quantity < 1) return fail(std::string{kQuantityBelowOne});
    if (l.unit_cost < 0 || l.sale_price < 0) return fail(std::string{kNegativeAmount});
    TRY(money::check_stored(l.unit_cost));
    // The sale price enters no sum here; it is checked because it is stored with the line.
    TRY(money::check_stored(l.sale_price));
    const auto line = TRY(money::mul(l.quantity, l.unit_cost));
    TRY(money::check_stored(line));
    t.line_subtotals.push_back(line);
    t.subtotal = TRY(money::add(t.subtotal, line));
  }
  // Lines that each pass the ceiling can still exceed it together, so the sum gets its own check.
  TRY(money::check_stored(t.subtotal));
  t.total = TRY(money::add(TRY(money::sub(t.subtotal, discount)), tax_amount));
  // Only the final figure decides, not the discount alone. With a subtotal of 2000 and tax 50, a
  // discount of 2050 gives 0 and passes, while 2100 gives −50 and is refused.
  if (t.total < 0) return fail(std::string{kNegativeAmount});
  TRY(money::check_stored(t.total));
  return t;
}

Result<PurchaseInvoiceState> read_invoice_state(db::Connection& conn, std::string_view tenant_id,
                                                std::string_view invoice_id) {
  // The columns are listed in the field order of PurchaseInvoiceState; a new field needs its
  // column at the same place.
  auto state =
      query_one<PurchaseInvoiceState>(conn,
                                      "SELECT status, payment_status, supplier_id, branch_id, total, discount, "
                                      "tax_amount, amount_paid FROM supplier_invoices WHERE id = ?1 AND "
                                      "tenant_id = ?2 AND deleted_at IS NULL",
                                      invoice_id, tenant_id);
  if (!state) return fail(std::string{kInvoiceNotFound});
  return state;
}

Result<PurchaseInvoiceDetail> load_purchase_invoice(db::Connection& conn, std::string_view tenant_id,
                                                    std::string_view invoice_id) {
  auto stmt = TRY(db::prepare_bound(
      conn,
      "SELECT si.id, si.invoice_number, si.supplier_id, s.name, si.invoice_date, si.status, si.payment_status, "
      "si.subtotal, si.discount, si.tax_amount, si.total, si.amount_paid, si.notes "
      "FROM supplier_invoices si JOIN suppliers s ON si.supplier_id = s.id "
      "WHERE si.id = ?1 AND si.tenant_id = ?2 AND si.deleted_at IS NULL",
      invoice_id, tenant_id));
  // step can fail or report that there is no row, and both become the same refusal. The row must
  // be read before the statement is stepped again.
  auto found = stmt.step();
  if (!found || !*found) return fail(std::string{kInvoiceNotFound});
  // The query stops at notes; the items field has no column and is filled by the second query.
  auto head = read_row<PurchaseInvoiceDetail>(stmt);
  if (!head) return fail(std::string{kInvoiceNotFound});
  PurchaseInvoiceDetail d = std::move(*head);
  // The rowid settles the order of lines with the same created_at, so lines saved together come
  // back in the order they were inserted. Neither this query nor the header's looks at deleted_at
  // of the joined product or supplier, so deleting one later does not hide old invoices or their
  // lines.
  d.items = TRY(query_all<PurchaseInvoiceItem>(
      conn,
      "SELECT sii.id, sii.product_id, p.trade_name, sii.batch_number, sii.expiry_date, sii.quantity, sii.unit_cost, "
      "sii.sale_price, sii.subtotal FROM supplier_invoice_items sii JOIN products p ON sii.product_id = p.id "
      "WHERE sii.invoice_id = ?1 AND sii.tenant_id = ?2 ORDER BY sii.created_at ASC, sii.rowid ASC",
      invoice_id, tenant_id));
  return d;
}

// The entries after each function supply its parameters in order, so changing a signature means
// changing its line here. The quoted names are what the caller must send, and they differ between
// commands: reading one invoice takes "id", editing it takes "invoiceId".
void register_purchase_invoice_commands(Registry& r) {
  r.add("get_purchase_invoices", get_purchase_invoices, db(), arg<std::string>("tenantId"),
        arg<std::string>("branchId"), opt<std::string>("supplierId"), opt<std::string>("status"),
        opt<std::string>("dateFrom"), opt<std::string>("dateTo"));
  r.add("get_purchase_invoice", get_purchase_invoice, db(), arg<std::string>("tenantId"), arg<std::string>("id"));
  r.add("create_purchase_draft", create_purchase_draft, db(), arg<std::string>("tenantId"),
        arg<std::string>("branchId"), arg<std::string>("userId"), arg<PurchaseCreateData>("data"), auth_session());
  r.add("update_purchase_invoice", update_purchase_invoice, db(), arg<std::string>("tenantId"),
        arg<std::string>("invoiceId"), arg<PurchaseCreateData>("data"), auth_session());
}

}  // namespace vz::cmd
