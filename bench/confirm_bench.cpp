// Confirming a 200-line purchase draft paid in full: `confirm_purchase_with_payment` through the
// dispatcher, signed in as the owner, against the bare statements of the same work in one
// transaction (per line a batch, its receive movement and the product's prices; the invoice; the
// payment, its posting and the account). Each iteration confirms a fresh copy of one draft; making
// the copy is not timed.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_support.h"

#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "core/random.h"
#include "test_app.h"

namespace {

using namespace vz;

// Both benchmarks share one static fixture, whose constructor creates the template draft through
// the application's own command. Its copy() then clones that draft in SQL, so no iteration meets
// an invoice that is already confirmed. The command side hands the dispatcher a JSON text, while
// the bare side reads the cloned lines back and issues the writes itself under the database lock.
// Rows from earlier iterations stay in the same database, so its tables grow during the run. At
// the end main divides the two times, which it looks up by benchmark name.
constexpr int kLines = 200;

void exec(sqlite3* conn, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "bench: %s\n", err ? err : "?");
    sqlite3_free(err);
  }
}

// The order inside the constructor matters: sign-in comes before the command that creates the
// draft, and template_id must be set before the first copy(), which selects by it.
struct Fixture {
  test::TestApp app;
  std::string tenant;
  std::string template_id;
  Fixture() {
    app.sign_in();
    tenant = app.tenant_id();
    test::Json items = test::Json::array();
    for (int i = 0; i < kLines; ++i)
      items.push_back({{"product_id", "prod-" + std::to_string(1 + i % 5)},
                       {"batch_number", fmt::format("L{}", i)},
                       {"expiry_date", "2028-01-01"},
                       {"quantity", 1 + i % 7},
                       {"unit_cost", 100 + i},
                       {"sale_price", i % 2 ? 900 : 0}});
    auto r = app.invoke(
        "create_purchase_draft",
        test::Json{{"tenantId", tenant},
                   {"branchId", app.branch_id()},
                   {"userId", "user-admin"},
                   {"data", {{"supplier_id", "sup-test-1"}, {"invoice_date", "2026-01-01"}, {"items", items}}}});
    if (!r.ok) std::fprintf(stderr, "set-up: %s\n", r.error_text().c_str());
    template_id = r.value.value("id", "");
    auto guard = app.db().lock();
    // Sets the balance far above what the 80 confirmations of both benchmarks can spend. The lines
    // of one draft come to less than 200 * 7 * 299 = 418,600, so 80 of them stay under 33.5
    // million.
    exec((*guard)->raw(), "UPDATE accounts SET current_balance = 1000000000000 WHERE id = 'acct-main-cash'");
  }
  // A new draft with the template's header and lines.
  std::string copy() {
    const std::string id = new_uuid_v4();
    // The lock is local to this call and is released on return, before the caller starts the timed
    // work that needs the database again.
    auto guard = app.db().lock();
    sqlite3* conn = (*guard)->raw();
    // Status, payment status and amount paid are written as literals instead of being copied, so
    // the clone starts as an unpaid draft whatever the template holds. An INSERT from a SELECT
    // that matches nothing adds no row and reports no error.
    exec(conn,
         "INSERT INTO supplier_invoices (id, tenant_id, branch_id, supplier_id, invoice_number, invoice_date, "
         "status, payment_status, subtotal, discount, tax_amount, total, amount_paid, created_by) SELECT '" +
             id +
             "', tenant_id, branch_id, supplier_id, invoice_number, invoice_date, 'draft', 'unpaid', subtotal, "
             "discount, tax_amount, total, 0, created_by FROM supplier_invoices WHERE id = '" +
             template_id + "'");
    // Each line id is the template line's id, a dash and the new invoice id, which keeps ids
    // unique across lines and across copies.
    exec(conn,
         "INSERT INTO supplier_invoice_items (id, tenant_id, invoice_id, product_id, batch_number, expiry_date, "
         "quantity, unit_cost, sale_price, subtotal, created_at) SELECT id || '-" +
             id + "', tenant_id, '" + id +
             "', product_id, batch_number, expiry_date, quantity, unit_cost, sale_price, subtotal, created_at FROM "
             "supplier_invoice_items WHERE invoice_id = '" +
             template_id + "'");
    return id;
  }
};

// Built on the first call. Both benchmarks call it before their loop, so the set-up is not part of
// any iteration.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ConfirmPaid(benchmark::State& st) {
  auto& f = fixture();
  for (auto _ : st) {
    st.PauseTiming();
    const std::string id = f.copy();
    // The arguments hold the new invoice id, so they have to be rebuilt for each iteration; doing
    // so while the timer is paused keeps the JSON writing out of the figure.
    const std::string args = test::Json{
        {"tenantId", f.tenant},
        {"invoiceId", id},
        {"userId", "user-admin"},
        {"paymentInfo",
         {{"payment_mode", "paid"},
          {"account_id", "acct-main-cash"},
          {"payment_method", "cash"},
          {"payment_date",
           "2026-01-02"}}}}.dump();
    st.ResumeTiming();
    auto r = f.app.dispatcher().call("confirm_purchase_with_payment", args);
    if (!r || !r->ok) st.SkipWithError("confirmation refused");
    benchmark::DoNotOptimize(r->text.json().size());
  }
}
// The fixed iteration count becomes part of the reported name, BM_ConfirmPaid/iterations:40, which
// main uses for its lookup. Changing the count means changing that string too.
BENCHMARK(BM_ConfirmPaid)->Unit(benchmark::kMillisecond)->Iterations(40);

struct Line {
  std::string product, batch_number, expiry;
  sqlite3_int64 quantity, unit_cost, sale_price;
};

// Binds the texts to ?1, ?2 and so on, then the integers from position first_int upwards. With six
// texts and first_int 7, two integers land in ?7 and ?8. The statement is prepared and finalized
// on each call, so SQL compilation counts in the measured time.
void run(sqlite3* conn, const char* sql, std::initializer_list<std::string> text, int first_int = 0,
         std::initializer_list<sqlite3_int64> ints = {}) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(conn, sql, -1, &s, nullptr);
  int i = 1;
  for (const auto& v : text) sqlite3_bind_text(s, i++, v.c_str(), -1, SQLITE_TRANSIENT);
  i = first_int;
  for (auto v : ints) sqlite3_bind_int64(s, i++, v);
  sqlite3_step(s);
  sqlite3_finalize(s);
}

void BM_BareStatements(benchmark::State& st) {
  auto& f = fixture();
  for (auto _ : st) {
    st.PauseTiming();
    const std::string id = f.copy();
    st.ResumeTiming();
    auto guard = f.app.db().lock();
    sqlite3* conn = (*guard)->raw();
    std::vector<Line> lines;
    sqlite3_int64 total = 0;
    {
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(conn,
                         "SELECT product_id, batch_number, expiry_date, quantity, unit_cost, sale_price FROM "
                         "supplier_invoice_items WHERE invoice_id = ?1",
                         -1, &s, nullptr);
      sqlite3_bind_text(s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      // Text pointers from SQLite stay valid only until the next step, so each row is copied into
      // strings at once. All lines are in memory before the writes begin.
      while (sqlite3_step(s) == SQLITE_ROW)
        lines.push_back({reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                         reinterpret_cast<const char*>(sqlite3_column_text(s, 1)),
                         reinterpret_cast<const char*>(sqlite3_column_text(s, 2)), sqlite3_column_int64(s, 3),
                         sqlite3_column_int64(s, 4), sqlite3_column_int64(s, 5)});
      sqlite3_finalize(s);
    }
    // One transaction covers the three statements per line and the five that follow the loop, 605
    // in all for 200 lines, so there is a single commit.
    exec(conn, "BEGIN");
    for (const auto& l : lines) {
      const std::string batch = new_uuid_v4();
      // ?7 is used twice: the received and the current quantity of a new batch are the same
      // number.
      run(conn,
          "INSERT INTO batches (id, tenant_id, product_id, supplier_invoice_id, location_id, batch_number, "
          "expiry_date, quantity_received, quantity_current, unit_cost, status) VALUES (?1, ?2, ?3, ?4, 'loc-shelf', "
          "?5, ?6, ?7, ?7, ?8, 'active')",
          {batch, f.tenant, l.product, id, l.batch_number, l.expiry}, 7, {l.quantity, l.unit_cost});
      // The batch has just been created, so the movement goes from 0 to the line's quantity, and
      // ?6 serves as both the change and the quantity after.
      run(conn,
          "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, "
          "quantity_change, quantity_before, quantity_after, reference_type, reference_id, created_by) VALUES (?1, "
          "?2, 'main', ?3, ?4, 'receive', ?6, 0, ?6, 'supplier_invoice', ?5, 'user-admin')",
          {new_uuid_v4(), f.tenant, l.product, batch, id}, 6, {l.quantity});
      // A sale price of 0 keeps the product's existing price. When a product is on several lines,
      // the line handled last decides its purchase price.
      run(conn,
          "UPDATE products SET last_purchase_price = ?3, sale_price = CASE WHEN ?4 > 0 THEN ?4 ELSE sale_price END, "
          "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?1 AND tenant_id = ?2",
          {l.product, f.tenant}, 3, {l.unit_cost, l.sale_price});
      // Adds up what the payment, the posting and the account update below all use; a line of 4
      // units at 103 adds 412.
      total += l.quantity * l.unit_cost;
    }
    run(conn,
        "UPDATE supplier_invoices SET status = 'confirmed', confirmed_at = strftime('%Y-%m-%dT%H:%M:%fZ','now'), "
        "confirmed_by = 'user-admin', payment_status = 'paid', updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') "
        "WHERE id = ?1 AND tenant_id = ?2",
        {id, f.tenant});
    // The id is kept in a variable because the account posting refers to this payment.
    const std::string payment = new_uuid_v4();
    run(conn,
        "INSERT INTO supplier_payments (id, tenant_id, supplier_id, invoice_id, amount, payment_method, account_id, "
        "payment_date, created_by) VALUES (?1, ?2, 'sup-test-1', ?3, ?4, 'cash', 'acct-main-cash', '2026-01-02', "
        "'user-admin')",
        {payment, f.tenant, id}, 4, {total});
    run(conn,
        "INSERT INTO account_transactions (id, tenant_id, account_id, transaction_type, direction, amount, "
        "balance_before, balance_after, reference_type, reference_id, description, created_by) VALUES (?1, ?2, "
        "'acct-main-cash', 'supplier_payment', 'out', ?4, 0, 0, 'supplier_payment', ?3, 'دفعة مورد', 'user-admin')",
        {new_uuid_v4(), f.tenant, payment}, 4, {total});
    run(conn,
        "UPDATE accounts SET current_balance = current_balance - ?2, updated_at = "
        "strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = 'acct-main-cash' AND tenant_id = ?1",
        {f.tenant}, 2, {total});
    // The copied draft starts with amount_paid at 0, so this addition leaves it equal to the
    // total.
    run(conn,
        "UPDATE supplier_invoices SET amount_paid = amount_paid + ?3, updated_at = "
        "strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?1 AND tenant_id = ?2",
        {id, f.tenant}, 3, {total});
    exec(conn, "COMMIT");
  }
}
BENCHMARK(BM_BareStatements)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

// The lookup names must match the registered benchmarks exactly, including the iteration suffix.
int main(int argc, char** argv) {
  const auto times = vz::bench::run_all(argc, argv);
  vz::bench::print_ratio("confirm_purchase_with_payment/bare statements time",
                         times.ratio("BM_ConfirmPaid/iterations:40", "BM_BareStatements/iterations:40"), 3);
  return 0;
}
