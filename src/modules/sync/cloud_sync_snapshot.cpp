// Table snapshots and their commands.
//
// A push reads 23 fixed statements under one Database lock and writes their rows straight into the
// request text: each statement's column names are sorted once, then every row is written member by
// member from the engine's values. A JSON tree per row would cost several times the reading itself
// on a branch of a hundred thousand rows. The lock is released before the request goes out and taken
// again only to drop the deletion rows that the server accepted.
#include "modules/sync/cloud_sync_snapshot.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/time.h"
#include "db/query.h"
#include "frame/json_writer.h"
#include "frame/modules.h"
#include "kit/guard.h"
#include "modules/sync/cloud_sync.h"
#include "modules/sync/cloud_sync_json.h"
#include "net/http.h"
#include "net/sync_store.h"

namespace vz::cmd {
namespace {

// The snapshot tables in the order they are read. Column aliases are the member names the owner's
// server knows.
constexpr std::array<SnapshotStatement, 23> kTables = {{
    {"users",
     "SELECT id, tenant_id, branch_id, role_id, username, full_name, COALESCE(full_name_ar, '') AS full_name_ar, "
     "COALESCE(phone, '') AS phone, is_active, last_login_at, created_at, updated_at "
     "FROM users WHERE tenant_id = ?1 AND deleted_at IS NULL"},
    {"branches",
     "SELECT id, tenant_id, name, COALESCE(name_ar, '') AS name_ar, COALESCE(address, '') AS address, "
     "COALESCE(phone, '') AS phone, is_main, is_active, created_at, updated_at "
     "FROM branches WHERE tenant_id = ?1 AND deleted_at IS NULL"},
    // Stock counts the product's active batches in the branch's live locations only.
    {"products",
     "SELECT p.id, p.tenant_id, ?2 AS branch_id, p.trade_name AS name, COALESCE(p.trade_name_ar, '') AS name_ar, "
     "COALESCE(p.barcode, '') AS barcode, COALESCE(p.category, '') AS category, "
     "COALESCE(p.unit, '') AS unit_measure, COALESCE(p.last_purchase_price, 0) AS purchase_price, "
     "COALESCE(p.sale_price, 0) AS sale_price, 0 AS tax_percent, COALESCE(p.min_stock_level, 0) AS min_stock, "
     "COALESCE((SELECT SUM(b.quantity_current) FROM batches b JOIN storage_locations l ON l.id = b.location_id "
     "WHERE b.product_id = p.id AND b.status = 'active' AND b.deleted_at IS NULL AND l.branch_id = ?2 "
     "AND l.deleted_at IS NULL), 0) AS current_stock, "
     "COALESCE(p.generic_name, '') AS generic_name, COALESCE(p.generic_name_ar, '') AS generic_name_ar, "
     "COALESCE(p.dosage_form, '') AS dosage_form, COALESCE(p.manufacturer, '') AS manufacturer, "
     "COALESCE(p.active_ingredient, '') AS active_ingredient, "
     "COALESCE(p.storage_conditions, '') AS storage_conditions, COALESCE(p.is_prescription, 0) AS is_prescription, "
     "COALESCE(p.image_path, '') AS image_path, p.is_active, p.updated_at "
     "FROM products p WHERE p.tenant_id = ?1 AND p.deleted_at IS NULL"},
    {"customers",
     "SELECT id, tenant_id, ?2 AS branch_id, name, COALESCE(name_ar, '') AS name_ar, COALESCE(phone, '') AS phone, "
     "COALESCE(credit_limit, 0) AS credit_limit, COALESCE(current_balance, 0) AS current_balance, "
     "0 AS total_purchases, COALESCE(email, '') AS email, COALESCE(address, '') AS address, "
     "COALESCE(notes, '') AS notes, is_active, updated_at "
     "FROM customers WHERE tenant_id = ?1 AND deleted_at IS NULL"},
    {"suppliers",
     "SELECT id, tenant_id, ?2 AS branch_id, name, COALESCE(phone, '') AS phone, COALESCE(email, '') AS email, "
     "COALESCE(address, '') AS address, COALESCE(opening_balance, 0) AS current_balance, "
     "COALESCE(name_ar, '') AS name_ar, COALESCE(contact_person, '') AS contact_person, "
     "COALESCE(notes, '') AS notes, is_active, updated_at "
     "FROM suppliers WHERE tenant_id = ?1 AND deleted_at IS NULL"},
    {"pos_sales",
     "SELECT s.id, s.tenant_id, s.branch_id, s.session_id, s.sale_number, s.customer_id, "
     "COALESCE(c.name, '') AS customer_name, s.total, COALESCE(s.tax_amount, 0) AS tax_amount, "
     "COALESCE(s.discount, 0) AS discount, s.payment_method, s.payment_status, s.amount_paid, "
     "s.total - s.amount_paid AS balance_due, '' AS cashier_name, COALESCE(s.notes, '') AS notes, "
     "0 AS is_return, s.sale_type, COALESCE(s.change_amount, 0) AS change_amount, "
     "COALESCE(s.payment_method_id, '') AS payment_method_id, COALESCE(s.void_reason, '') AS void_reason, "
     "s.created_at "
     "FROM sales s LEFT JOIN customers c ON c.id = s.customer_id "
     "WHERE s.tenant_id = ?1 AND s.branch_id = ?2 AND s.deleted_at IS NULL"},
    {"pos_sale_items",
     "SELECT i.id, i.tenant_id, s.branch_id, i.sale_id, i.product_id, COALESCE(p.trade_name, '') AS product_name, "
     "i.batch_id, COALESCE(b.batch_number, '') AS batch_number, i.quantity, i.unit_price, i.subtotal "
     "FROM sale_items i JOIN sales s ON s.id = i.sale_id LEFT JOIN products p ON p.id = i.product_id "
     "LEFT JOIN batches b ON b.id = i.batch_id "
     "WHERE i.tenant_id = ?1 AND s.branch_id = ?2 AND s.deleted_at IS NULL"},
    {"expenses",
     "SELECT id, tenant_id, branch_id, COALESCE(category_id, '') AS category, amount, "
     "COALESCE(description, '') AS description, expense_date, payment_method, COALESCE(notes, '') AS notes, "
     "created_by, created_at "
     "FROM expenses WHERE tenant_id = ?1 AND branch_id = ?2 AND deleted_at IS NULL"},
    // A batch belongs to the branch of its storage location, whatever its status.
    {"batches",
     "SELECT b.id, b.tenant_id, ?2 AS branch_id, b.product_id, COALESCE(b.batch_number, '') AS batch_number, "
     "b.expiry_date, b.quantity_current AS quantity, b.unit_cost AS purchase_price, b.location_id, "
     "CASE WHEN b.status = 'active' THEN 1 ELSE 0 END AS is_active, b.updated_at "
     "FROM batches b JOIN storage_locations l ON l.id = b.location_id "
     "WHERE b.tenant_id = ?1 AND l.branch_id = ?2 AND b.deleted_at IS NULL"},
    {"stock_movements",
     "SELECT id, tenant_id, branch_id, product_id, batch_id, movement_type, quantity_change AS quantity, "
     "COALESCE(reference_type, '') AS reference_type, COALESCE(reference_id, '') AS reference_id, "
     "COALESCE(notes, '') AS notes, created_at "
     "FROM stock_movements WHERE tenant_id = ?1 AND branch_id = ?2"},
    {"supplier_invoices",
     "SELECT i.id, i.tenant_id, i.branch_id, i.supplier_id, COALESCE(s.name, '') AS supplier_name, "
     "i.invoice_number, i.invoice_date, i.status, i.payment_status, i.total, "
     "COALESCE(i.amount_paid, 0) AS amount_paid, i.total - COALESCE(i.amount_paid, 0) AS balance_due, "
     "i.created_at, i.updated_at "
     "FROM supplier_invoices i LEFT JOIN suppliers s ON s.id = i.supplier_id "
     "WHERE i.tenant_id = ?1 AND i.branch_id = ?2 AND i.deleted_at IS NULL"},
    {"supplier_payments",
     "SELECT p.id, p.tenant_id, i.branch_id, p.supplier_id, p.invoice_id, COALESCE(p.amount, 0) AS amount, "
     "COALESCE(p.payment_method, '') AS payment_method, COALESCE(p.payment_date, '') AS payment_date, "
     "p.created_at, p.updated_at "
     "FROM supplier_payments p JOIN supplier_invoices i ON i.id = p.invoice_id "
     "WHERE p.tenant_id = ?1 AND i.branch_id = ?2"},
    {"customer_payments",
     "SELECT p.id, p.tenant_id, a.branch_id, p.customer_id, COALESCE(p.amount, 0) AS amount, p.payment_method, "
     "p.account_id, COALESCE(p.notes, '') AS notes, p.created_by, 1 AS is_active, p.created_at "
     "FROM customer_payments p JOIN accounts a ON a.id = p.account_id "
     "WHERE p.tenant_id = ?1 AND a.branch_id = ?2"},
    {"sale_payments",
     "SELECT p.id, p.tenant_id, s.branch_id, p.sale_id, COALESCE(p.payment_method, '') AS payment_method, "
     "COALESCE(p.amount, 0) AS amount, p.created_at, p.updated_at "
     "FROM sale_payments p JOIN sales s ON s.id = p.sale_id "
     "WHERE p.tenant_id = ?1 AND s.branch_id = ?2"},
    {"accounts",
     "SELECT id, tenant_id, branch_id, name, name_ar, account_type, current_balance, is_default, is_active, "
     "bank_provider, internal_fee, external_fee, phone_label, created_at, updated_at "
     "FROM accounts WHERE tenant_id = ?1 AND branch_id = ?2 AND deleted_at IS NULL"},
    // The ledger is the one unbounded table that grows with every sale: its newest 500 entries only.
    {"account_transactions",
     "SELECT t.id, t.tenant_id, a.branch_id, t.account_id, t.transaction_type, t.direction, t.amount, "
     "t.balance_before, t.balance_after, t.reference_type, t.reference_id, t.description, t.created_by, "
     "t.created_at "
     "FROM account_transactions t JOIN accounts a ON a.id = t.account_id "
     "WHERE t.tenant_id = ?1 AND a.branch_id = ?2 ORDER BY t.created_at DESC LIMIT 500"},
    {"supplier_returns",
     "SELECT id, tenant_id, branch_id, supplier_id, invoice_id, return_number, return_date, total_amount, status, "
     "COALESCE(reason, '') AS reason, COALESCE(notes, '') AS notes, created_by, "
     "COALESCE(confirmed_by, '') AS confirmed_by, COALESCE(confirmed_at, '') AS confirmed_at, 1 AS is_active, "
     "created_at, updated_at "
     "FROM supplier_returns WHERE tenant_id = ?1 AND branch_id = ?2 AND deleted_at IS NULL"},
    {"supplier_return_items",
     "SELECT i.id, i.tenant_id, r.branch_id, i.supplier_return_id, i.product_id, i.batch_id, i.quantity, "
     "i.unit_cost, i.total_price, COALESCE(i.reason, '') AS reason, 1 AS is_active, i.created_at "
     "FROM supplier_return_items i JOIN supplier_returns r ON r.id = i.supplier_return_id "
     "WHERE i.tenant_id = ?1 AND r.branch_id = ?2 AND r.deleted_at IS NULL"},
    {"pos_sessions",
     "SELECT id, tenant_id, branch_id, cashier_id, account_id, status, opening_cash, expected_cash, "
     "COALESCE(actual_cash, 0) AS actual_cash, COALESCE(cash_difference, 0) AS cash_difference, total_sales, "
     "total_returns, sales_count, opened_at, closed_at, COALESCE(notes, '') AS notes, 1 AS is_active, "
     "created_at, updated_at "
     "FROM pos_sessions WHERE tenant_id = ?1 AND branch_id = ?2"},
    {"returns",
     "SELECT id, tenant_id, branch_id, return_number, sale_id, session_id, return_type, status, subtotal, total, "
     "refund_method, COALESCE(reason, '') AS reason, created_by, 1 AS is_active, created_at "
     "FROM returns WHERE tenant_id = ?1 AND branch_id = ?2"},
    {"return_items",
     "SELECT i.id, i.tenant_id, r.branch_id, i.return_id, i.sale_item_id, i.product_id, i.batch_id, i.quantity, "
     "i.unit_price, i.subtotal, 1 AS is_active, i.created_at "
     "FROM return_items i JOIN returns r ON r.id = i.return_id "
     "WHERE i.tenant_id = ?1 AND r.branch_id = ?2"},
    {"supplier_invoice_items",
     "SELECT i.id, i.tenant_id, v.branch_id, i.invoice_id, i.product_id, "
     "COALESCE(i.batch_number, '') AS batch_number, COALESCE(i.expiry_date, '') AS expiry_date, i.quantity, "
     "i.unit_cost, i.sale_price, i.subtotal, 1 AS is_active, i.created_at, i.updated_at "
     "FROM supplier_invoice_items i JOIN supplier_invoices v ON v.id = i.invoice_id "
     "WHERE i.tenant_id = ?1 AND v.branch_id = ?2 AND v.deleted_at IS NULL"},
    // The last 30 days by the engine's UTC date: any time on the day 30 days ago is later than the
    // bare date text, the day before is not.
    {"audit_log",
     "SELECT id, tenant_id, user_id, action, entity_type, entity_id, COALESCE(changes_json, '') AS changes_json, "
     "1 AS is_active, created_at "
     "FROM audit_log WHERE tenant_id = ?1 AND created_at > date('now', '-30 days')"},
}};

// The members of one statement's row objects: each name once, in byte order, the later of two
// columns of one name winning; `keys` holds each member's `"name":` text, written once.
struct RowShape {
  // Runs parallel to `keys`: columns[i] is the engine's index of the value that belongs to
  // keys[i]. A select of id, tenant_id, branch_id gives the columns 2, 0, 1, because branch_id
  // sorts first.
  std::vector<int> columns;
  std::vector<std::string> keys;
};

// Pairs each column name with its index, sorts the pairs by name and keeps the last pair of every
// run of equal names. write_rows calls it once per statement, so the sorting cost does not grow
// with the rows.
RowShape row_shape(const db::Statement& stmt) {
  std::vector<std::pair<std::string, int>> named;
  for (int c = 0; c < stmt.column_count(); ++c) named.emplace_back(stmt.column_name(c), c);
  // The sort must be stable: equal names keep their select order, so the last pair of a run is the
  // later column. With a plain sort, which of two equal names wins would be left to chance.
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  RowShape shape;
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (i + 1 < named.size() && named[i + 1].first == named[i].first) continue;  // a later column follows
    std::string key;
    // The writer appends to the local `key`, so quoting is done once here and write_rows only
    // copies the finished text for each row.
    JsonWriter{key}.key(named[i].first);
    shape.columns.push_back(named[i].second);
    shape.keys.push_back(std::move(key));
  }
  return shape;
}

// A value by its storage class in this row, not by the declared column type.
void write_cell(JsonWriter& w, sqlite3_stmt* s, int col) {
  // SQLite types each value, not the column, so the class is asked again for every cell:
  // COALESCE(p.sale_price, 0) can be a float in one row and the integer 0 in the next. Reading by
  // that class also means the engine converts nothing.
  switch (sqlite3_column_type(s, col)) {
    case SQLITE_INTEGER: w.integer(sqlite3_column_int64(s, col)); break;
    case SQLITE_FLOAT: {
      const double d = sqlite3_column_double(s, col);
      // JSON has no spelling for infinity or NaN, and one such token would make the whole body
      // unreadable, so such a value goes out as 0.
      if (std::isfinite(d))
        w.number(d);
      else
        w.integer(0);
      break;
    }
    case SQLITE_TEXT: {
      // The text is fetched before its byte count, the order SQLite asks for: the count then
      // belongs to the UTF-8 form just returned. The pointer holds only until the statement steps
      // again, so it is used at once.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
      // The length is passed along rather than found by a terminator, so text with a zero byte
      // inside is not cut short there.
      w.text({text, static_cast<std::size_t>(sqlite3_column_bytes(s, col))});
      break;
    }
    // Writing null instead of leaving the member out lets every row of a table carry the same
    // members, which the prepared keys rely on.
    default: w.null();  // NULL and BLOB
  }
}

// Appends the statement's rows as a JSON array; answers how many. A failing step ends the array.
std::uint64_t write_rows(db::Statement& stmt, std::string& out) {
  // The writer and the direct appends below go to the same string, so the order of the calls is
  // the order of the text.
  JsonWriter w{out};
  w.punct('[');
  std::uint64_t n = 0;
  // Built at the first row only. A statement without rows never needs its column names and leaves
  // just "[]".
  std::optional<RowShape> shape;
  for (;;) {
    auto more = stmt.step();
    // The end of the rows and a failing step leave by the same way. The closing bracket is still
    // written and `n` counts the rows already in the text, so text and count agree.
    if (!more || !*more) break;
    if (!shape) shape = row_shape(stmt);
    // The count rises after the comparison: the first row sees 0 and gets no comma, the second
    // sees 1 and does. Three rows give two commas and an answer of 3.
    if (n++ > 0) w.punct(',');
    w.punct('{');
    for (std::size_t i = 0; i < shape->columns.size(); ++i) {
      if (i > 0) w.punct(',');
      // The key text already ends in its colon, so it is copied raw and the value must follow
      // directly.
      out.append(shape->keys[i]);
      write_cell(w, stmt.raw(), shape->columns[i]);
    }
    w.punct('}');
  }
  w.punct(']');
  return n;
}

// One table's rows array text; "[]" when its statement cannot be prepared or bound.
std::uint64_t table_rows(db::Connection& conn, const SnapshotStatement& table, std::string_view tenant_id,
                         std::string_view branch_id, std::string& out) {
  auto stmt = conn.prepare(table.sql);
  if (!stmt) {
    // An empty array has to be written even here, because build_snapshot_batch puts this text
    // straight after "rows": and with nothing there the body would not be JSON. The other tables
    // still go out.
    out.append("[]");
    return 0;
  }
  // users, branches and audit_log use only ?1. SQLite refuses to bind an index that the statement
  // lacks, so without the count check these three would come out as "[]" for every push.
  const bool bound =
      stmt->bind(1, tenant_id) && (sqlite3_bind_parameter_count(stmt->raw()) < 2 || stmt->bind(2, branch_id));
  if (!bound) {
    out.append("[]");
    return 0;
  }
  return write_rows(*stmt, out);
}

// Exact, case-sensitive search of the 23 keys. The answer indexes kTables and equally the `rows`
// and `deleted` arrays of build_snapshot_batch, which share its order.
std::optional<std::size_t> table_index(std::string_view key) {
  for (std::size_t i = 0; i < kTables.size(); ++i)
    if (kTables[i].key == key) return i;
  return std::nullopt;
}

// The tables' indexes in byte order of their keys: the order of the body's members.
const std::array<std::size_t, kTables.size()>& body_order() {
  // Computed on the first call and kept, since kTables never changes; the language makes this
  // initialisation run once even when two threads arrive together. The underscore sorts before
  // lower-case letters, so account_transactions comes ahead of accounts, and pos_sale_items ahead
  // of pos_sales.
  static const auto order = [] {
    std::array<std::size_t, kTables.size()> o{};
    for (std::size_t i = 0; i < o.size(); ++i) o[i] = i;
    // A plain sort is enough because no two tables share a key.
    std::sort(o.begin(), o.end(), [](std::size_t a, std::size_t b) { return kTables[a].key < kTables[b].key; });
    return o;
  }();
  return order;
}

// ---- the owner's server ----------------------------------------------------------------------

using PeerJson = nlohmann::json;  // std::map objects: bodies come out with their members in byte order

// A reply that arrived and was readable, whatever its status. Callers have to ask ok() before they
// trust the members of `body`, since an error reply comes back in the same form.
struct PeerReply {
  long status = 0;
  PeerJson body;
  bool ok() const { return status >= 200 && status <= 299; }
};

// Sends the request; the reply body must be JSON whatever the status.
Result<PeerReply> exchange(net::Client& client, const net::Request& request) {
  // Fails when no reply came or its body is not JSON. A 500 with a JSON body is a value here, not
  // a failure, which lets each caller word its own message from the server's error text.
  const auto reply = client.send(request);
  if (!reply) return fail("فشل طلب HTTP: " + reply.error().text);
  return PeerReply{reply->status, TRY(parse_sync_body(reply->body))};
}

// A count of a reply: a JSON integer within the signed 64-bit range, anything else 0 (2.0, "5",
// 2^64-1 included).
std::int64_t reply_int(const PeerJson& object, const char* key) {
  // An absent member and an unusable one both end as 0, so a caller cannot tell a missing count
  // from a real zero.
  const PeerJson* v = json_member(object, key);
  return v ? json_exact_int(*v).value_or(0) : 0;
}

std::optional<std::string> reply_text(const PeerJson& object, const char* key) {
  const PeerJson* v = json_member(object, key);
  // The type is checked first because get<std::string>() throws on anything but a string; a JSON
  // null therefore reads as no value.
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Where and as whom a snapshot request goes: refused before anything else when either is missing.
struct SnapshotPeer {
  // The base address only; net::sync_url joins the path of each request to it.
  std::string endpoint;
  std::string token;
};

// The endpoint is checked first, so when both settings are missing the caller hears about the
// endpoint.
Result<SnapshotPeer> snapshot_peer() {
  auto target = net::sync_target_from_env();
  if (!target.endpoint) return fail(std::string{kSnapshotNoEndpoint});
  if (!target.token) return fail(std::string{kSnapshotNoToken});
  return SnapshotPeer{std::move(*target.endpoint), std::move(*target.token)};
}

// Shared by the three commands' POST requests. The path is used as given, so a caller that builds
// it from input has to check that input first, as sync_table_snapshot does. The body is taken by
// value and moved on, which spares a copy of a large snapshot.
net::Request snapshot_request(const SnapshotPeer& peer, std::string_view path, std::string_view branch_id,
                              std::string body) {
  net::Request request{.method = "POST", .url = net::sync_url(peer.endpoint, path)};
  request.headers = {{"Authorization", "Bearer " + peer.token},
                     {"Content-Type", "application/json"},
                     {"X-Branch-ID", std::string{branch_id}}};
  request.body = std::move(body);
  return request;
}

// Removes the deletion rows a push carried. One statement per id, a failure skipping only that row
// (it goes again with the next push); one transaction when one can begin, so a long list costs one
// commit.
void drop_sent_deletions(db::Connection& conn, const std::vector<std::string>& ids) {
  // When no transaction can begin, the deletes still run and each one commits by itself: slower,
  // with the same rows removed.
  auto tx = db::Transaction::begin(conn);
  auto stmt = conn.prepare("DELETE FROM cloud_sync_deletions WHERE id = ?1");
  if (!stmt) return;
  // One prepared statement serves every id. It is reset before each bind because SQLite refuses
  // new values on a statement that has been stepped and not reset; on the first round the reset
  // has nothing to do.
  for (const auto& id : ids) {
    (void)stmt->reset();
    if (stmt->bind(1, id)) (void)stmt->run();
  }
  // The result is dropped because the server has already taken the push. A row that stays behind
  // is simply sent again.
  if (tx) (void)tx->commit();
}

}  // namespace

// The view covers a constant array that lives as long as the program, in the order the tables are
// read, not the order of the body.
std::span<const SnapshotStatement> snapshot_statements() { return kTables; }

// Takes the Database lock itself and gives it up on return, which leaves it free for
// push_all_tables to take for each branch. The main branch comes first, then the others from the
// oldest on.
Result<std::vector<std::string>> list_active_branches(const Database& db, std::string_view tenant_id) {
  auto guard = TRY(db.lock());
  auto stmt = TRY(db::with_prefix("فشل تحضير استعلام الفرع: ",
                                  guard->prepare("SELECT id FROM branches WHERE tenant_id = ?1 AND is_active = 1 AND "
                                                 "deleted_at IS NULL ORDER BY is_main DESC, created_at ASC")));
  TRY(db::with_prefix("فشل الاستعلام عن الفروع: ", stmt.bind(1, tenant_id)));
  std::vector<std::string> out;
  for (;;) {
    auto more = stmt.step();
    if (!more || !*more) break;
    // A NULL id is passed over, so the list holds only ids that can be bound and sent in a header.
    if (auto id = stmt.text(0)) out.push_back(std::move(*id));
  }
  // A tenant without an active branch still gets one push. The tables that filter by tenant alone
  // go out in full, while those filtered by branch carry only rows filed under this very id. The
  // commands that send caller-made rows fall back to the same id.
  if (out.empty()) out.emplace_back("main-branch");
  return out;
}

// Works in two passes: each table is first written to a string of its own in reading order, then
// the strings are joined in byte order of the keys. The caller must hold the Database lock
// throughout. There is no error to return, since a table that cannot be read becomes an empty
// array.
SnapshotBatch build_snapshot_batch(db::Connection& conn, std::string_view tenant_id, std::string_view branch_id) {
  SnapshotBatch batch;
  std::array<std::string, kTables.size()> rows;
  // The 2 stands for the outer braces of the body.
  std::size_t size = 2;
  for (std::size_t i = 0; i < kTables.size(); ++i) {
    batch.rows += table_rows(conn, kTables[i], tenant_id, branch_id, rows[i]);
    // The fixed text around one table is at most 29 bytes: 3 for the key's quotes and colon, 15
    // for the opening up to the deletedIds bracket, 9 up to the rows, 1 closing brace and 1 comma.
    // The 32 covers that. For users with no rows, 2 + 5 + 32 = 39 bytes are counted and 36 needed.
    size += rows[i].size() + kTables[i].key.size() + 32;
  }

  // Pending deletions of this branch, grouped by table in the order read.
  std::array<std::string, kTables.size()> deleted;
  // If this query cannot run, the push goes out with rows alone. `deletion_ids` then stays empty,
  // so nothing is dropped afterwards.
  if (auto stmt = db::prepare_bound(conn,
                                    "SELECT id, table_name, record_id FROM cloud_sync_deletions "
                                    "WHERE tenant_id = ?1 AND branch_id = ?2 ORDER BY rowid",
                                    tenant_id, branch_id)) {
    for (;;) {
      auto more = stmt->step();
      if (!more || !*more) break;
      auto id = stmt->text(0);
      auto table = stmt->text(1);
      auto record = stmt->text(2);
      // A row with a NULL in one of the three columns is neither sent nor noted, so it stays in
      // the table.
      if (!id || !table || !record) continue;
      const auto index = table_index(*table);
      if (!index) continue;  // a name the server does not know: kept, never sent
      std::string& list = deleted[*index];
      // The list is kept without its brackets, which are added when the body is joined; an empty
      // list thus turns into [] with no special case.
      if (!list.empty()) list.push_back(',');
      JsonWriter{list}.text(*record);
      // Two quotes and a comma make the 3: a record id of 4 characters takes 7 bytes. Escaped
      // characters can need more, which only costs a reallocation, because the sum serves the
      // reserve below and nothing else.
      size += record->size() + 3;
      // Noted only after the record is in the list, so that drop_sent_deletions removes exactly
      // what the body carried.
      batch.deletion_ids.push_back(std::move(*id));
    }
  }

  std::string& body = batch.body;
  body.reserve(size);
  JsonWriter w{body};
  w.punct('{');
  bool first = true;
  // The loop value is an index into kTables, not a position in the body, which is why the key,
  // `deleted` and `rows` can all be read with it.
  for (const std::size_t i : body_order()) {
    if (!first) w.punct(',');
    first = false;
    w.key(kTables[i].key);
    // Inside a table the members are in byte order too, deletedIds before rows. A table with
    // nothing to say still appears, as {"deletedIds":[],"rows":[]}.
    body.append("{\"deletedIds\":[").append(deleted[i]).append("],\"rows\":");
    body.append(rows[i]);
    // Swapping with an empty string gives the memory back at once, where clear() would keep the
    // capacity. Otherwise a large snapshot would be held twice until the function returns.
    std::string{}.swap(rows[i]);  // the table's text is in the body now
    w.punct('}');
  }
  w.punct('}');
  return batch;
}

// Asks for the peer first, so a missing setting costs no reading. Every failure up to the server's
// acceptance returns before the drop and leaves the deletion rows for the next push. The answer is
// the number of rows sent, not a count made by the server.
Result<std::uint64_t> push_all_tables(const Database& db, std::string_view tenant_id, std::string_view branch_id) {
  const SnapshotPeer peer = TRY(snapshot_peer());
  SnapshotBatch batch;
  {
    auto guard = TRY(db.lock());
    batch = build_snapshot_batch(*guard, tenant_id, branch_id);
  }
  auto client = TRY(build_sync_client());
  // Only the body is moved out of the batch; its row count and deletion ids are still needed
  // below.
  const auto reply = TRY(exchange(client, snapshot_request(peer, "/v1/sync/batch", branch_id, std::move(batch.body))));
  if (!reply.ok())
    return fail("فشلت المزامنة (" + net::status_text(reply.status) + "): " + sync_error_text(reply.body));
  // The lock is taken again only when there is something to remove. The drop goes by the ids noted
  // earlier, so a deletion recorded while the request was under way is not touched and waits for
  // its own push.
  if (!batch.deletion_ids.empty()) {
    auto guard = TRY(db.lock());
    drop_sent_deletions(*guard, batch.deletion_ids);
  }
  return batch.rows;
}

namespace {

// ---- commands --------------------------------------------------------------------------------

struct TableSyncResult {
  // The table's name, or "all:" and the branch id when sync_all_tables_now pushed a whole branch.
  std::string table;
  // From sync_all_tables_now this is the number of rows sent; from the other two commands it is
  // the figure in the server's reply.
  std::int64_t upserted = 0;
  std::int64_t deleted = 0;
  // False only in sync_table_snapshot, for a reply outside 200 to 299, and then `error` is filled
  // as well.
  bool success = true;
  std::optional<std::string> error;
};
VZ_RECORD(TableSyncResult, table, upserted, deleted, success, error)

struct TableSyncState {
  std::optional<std::string> last_sync_at;
  std::int64_t row_count = 0;
};
VZ_RECORD(TableSyncState, last_sync_at, row_count)

struct RemoteSyncStatus {
  std::optional<std::string> last_sync_at;
  std::int64_t total_syncs = 0;
  // Empty when the reply has no "tables" object.
  std::map<std::string, TableSyncState> tables;
};
VZ_RECORD(RemoteSyncStatus, last_sync_at, total_syncs, tables)

// One table of sync_tables_batch: rows pass to the server as the caller sent them.
struct TableBatchData {
  std::vector<Json> rows;
  std::vector<std::string> deleted_ids;
};
VZ_RECORD(TableBatchData, rows, deleted_ids)

constexpr std::string_view kBadTableName = "اسم الجدول غير صالح";

// The name goes into the request path as it is, so only letters, digits and "_".
bool valid_table_name(std::string_view name) {
  // An empty name is refused since it would leave the path ending in a slash. The ranges are
  // spelled out, so the locale plays no part and every byte of a non-ASCII letter fails:
  // "sale_items" passes, "a/b" and "a-b" do not.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Caller-made rows as the body carries them: every object's members in byte order.
PeerJson peer_rows(const std::vector<Json>& rows) {
  // Made an array explicitly: a default value would be written as null when there are no rows.
  PeerJson out = PeerJson::array();
  // The two JSON types are bridged through text, and parsing into map-based objects does the
  // sorting: {"b":1,"a":2} comes out as {"a":2,"b":1}, at every depth.
  for (const auto& row : rows) out.push_back(PeerJson::parse(dump(row)));
  return out;
}

PeerJson table_entry(const std::vector<Json>& rows, const std::vector<std::string>& deleted_ids) {
  // Gives caller-made rows the same form that build_snapshot_batch writes by hand, so both kinds
  // of body look alike to the server.
  PeerJson entry = PeerJson::object();
  entry["deletedIds"] = deleted_ids;
  entry["rows"] = peer_rows(rows);
  return entry;
}

// Compact, with non-ASCII characters left as they are. Invalid UTF-8 is replaced by U+FFFD,
// because the default handler would throw on it.
std::string peer_text(const PeerJson& body) { return body.dump(-1, ' ', false, PeerJson::error_handler_t::replace); }

// The frame calls it at sign-in and every five minutes for any role: a session of the tenant only.
Result<std::vector<TableSyncResult>> sync_all_tables_now(Database db, std::string tenant_id,
                                                         std::optional<std::string> branch_id, AuthSessionState auth) {
  const auto ctx = TRY(require_session(auth, tenant_id, "", branch_id.value_or("")));
  // A given branch is used as it is, without a look at the branches table; without one, every
  // active branch is pushed in turn.
  const std::vector<std::string> branches =
      branch_id ? std::vector<std::string>{*branch_id} : TRY(list_active_branches(db, ctx.tenant_id));
  std::vector<TableSyncResult> out;
  for (const auto& branch : branches) {
    // The first branch that fails ends the command with its error, so a list comes back only when
    // every push went through.
    const std::uint64_t sent = TRY(push_all_tables(db, ctx.tenant_id, branch));
    // The deleted count is a fixed 0 here because push_all_tables answers rows only.
    out.push_back({"all:" + branch, static_cast<std::int64_t>(sent), 0, true, std::nullopt});
  }
  return out;
}

// The two commands that send rows the caller made, under the pharmacy's token: the settings key.
Result<SessionContext> require_sync_writer(const Database& db, const AuthSessionState& auth, std::string_view tenant_id,
                                           const std::optional<std::string>& branch_id) {
  // The lock is needed for the permission check alone and ends with this function, so neither
  // command holds it while it waits for the server.
  auto guard = TRY(db.lock());
  return require_writer(*guard, auth, tenant_id, "", branch_id.value_or(""), {"settings"});
}

Result<TableSyncResult> sync_table_snapshot(Database db, std::string tenant_id, std::optional<std::string> branch_id,
                                            std::string table, std::vector<Json> rows,
                                            std::vector<std::string> deleted_ids, AuthSessionState auth) {
  const auto ctx = TRY(require_sync_writer(db, auth, tenant_id, branch_id));
  // Has to come before the request is built, where the name is joined to the path.
  if (!valid_table_name(table)) return fail(std::string{kBadTableName});
  const SnapshotPeer peer = TRY(snapshot_peer());
  auto client = TRY(build_sync_client());
  const auto reply = TRY(exchange(client, snapshot_request(peer, "/v1/sync/" + table, branch_id.value_or("main-branch"),
                                                           peer_text(table_entry(rows, deleted_ids)))));
  // A refusal by the server is returned as a result with success false, while a request without a
  // readable reply fails the command. sync_tables_batch differs: there a refusal fails the whole
  // command.
  if (!reply.ok())
    return TableSyncResult{table, 0, 0, false,
                           "HTTP " + net::status_text(reply.status) + ": " + sync_error_text(reply.body)};
  TableSyncResult out{table, reply_int(reply.body, "upserted"), reply_int(reply.body, "deleted"), true, std::nullopt};
  // The lock is taken only now that the reply is in. There is one state row per tenant and table,
  // overwritten each time: after replies of 40 and then 3 upserted rows, row_count is 3. The
  // write's result is ignored, since the server already has the rows.
  auto guard = TRY(db.lock());
  (void)db::execute(*guard,
                    "INSERT INTO cloud_sync_table_state (tenant_id, table_name, last_sync_at, row_count) "
                    "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (tenant_id, table_name) DO UPDATE SET "
                    "last_sync_at = excluded.last_sync_at, row_count = excluded.row_count",
                    ctx.tenant_id, table, now_iso_timestamp(), out.upserted);
  return out;
}

Result<std::vector<TableSyncResult>> sync_tables_batch(Database db, std::string tenant_id,
                                                       std::optional<std::string> branch_id,
                                                       std::map<std::string, TableBatchData> tables,
                                                       AuthSessionState auth) {
  // Called for its check alone; the context is not kept because nothing below uses the tenant.
  TRY(require_sync_writer(db, auth, tenant_id, branch_id));
  const SnapshotPeer peer = TRY(snapshot_peer());
  auto client = TRY(build_sync_client());
  PeerJson body = PeerJson::object();
  // Here the names become member names of the body, not parts of a path, and writing the JSON
  // escapes them. All tables travel in one request.
  for (const auto& [name, data] : tables) body[name] = table_entry(data.rows, data.deleted_ids);
  const auto reply = TRY(
      exchange(client, snapshot_request(peer, "/v1/sync/batch", branch_id.value_or("main-branch"), peer_text(body))));
  if (!reply.ok()) return fail("فشلت المزامنة المجمعة: " + sync_error_text(reply.body));
  // An empty object to read from when the reply has no entry for a table, so that both counts come
  // out as 0. It is declared outside the loop because `counts` refers to it.
  const PeerJson none = PeerJson::object();
  const PeerJson* results = json_member(reply.body, "results");
  std::vector<TableSyncResult> out;
  // Goes by the tables that were asked for, not by the reply: each gets exactly one result, in
  // name order, and a table that only the server mentions is left out.
  for (const auto& [name, data] : tables) {
    const PeerJson* entry = results ? json_member(*results, name.c_str()) : nullptr;
    const PeerJson& counts = entry ? *entry : none;
    out.push_back({name, reply_int(counts, "upserted"), reply_int(counts, "deleted"), true, std::nullopt});
  }
  return out;
}

// Open to any caller and touches no database: it only asks the server what it holds.
Result<RemoteSyncStatus> get_sync_status(std::string tenant_id) {
  (void)tenant_id;  // accepted for the interface's sake, not sent
  const SnapshotPeer peer = TRY(snapshot_peer());
  auto client = TRY(build_sync_client());
  // Built by hand rather than with snapshot_request, since this GET has no body and names no
  // branch.
  const auto reply = TRY(exchange(client, net::Request{.method = "GET",
                                                       .url = net::sync_url(peer.endpoint, "/v1/sync/status"),
                                                       .headers = {{"Authorization", "Bearer " + peer.token}}}));
  if (!reply.ok()) return fail("فشل الحصول على حالة المزامنة: " + sync_error_text(reply.body));
  RemoteSyncStatus out{reply_text(reply.body, "lastSyncAt"), reply_int(reply.body, "totalSyncs"), {}};
  // The object check matters because items() also walks arrays, where the names would be "0", "1"
  // and so on.
  if (const PeerJson* tables = json_member(reply.body, "tables"); tables && tables->is_object())
    for (const auto& [name, state] : tables->items())
      out.tables[name] = TableSyncState{reply_text(state, "lastSyncAt"), reply_int(state, "rowCount")};
  return out;
}

}  // namespace

// The argument descriptions must stand in the order of each function's parameters. get_sync_status
// is given neither the database nor the session, so it has no means to check the caller.
void register_cloud_sync_snapshot_commands(Registry& r) {
  r.add("sync_all_tables_now", sync_all_tables_now, db(), arg<std::string>("tenantId"), opt<std::string>("branchId"),
        auth_session());
  r.add("sync_table_snapshot", sync_table_snapshot, db(), arg<std::string>("tenantId"), opt<std::string>("branchId"),
        arg<std::string>("table"), arg<std::vector<Json>>("rows"), arg<std::vector<std::string>>("deletedIds"),
        auth_session());
  r.add("sync_tables_batch", sync_tables_batch, db(), arg<std::string>("tenantId"), opt<std::string>("branchId"),
        arg<std::map<std::string, TableBatchData>>("tables"), auth_session());
  r.add("get_sync_status", get_sync_status, arg<std::string>("tenantId"));
}

}  // namespace vz::cmd
