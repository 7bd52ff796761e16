// The restore pull. The install must be untouched (the seed alone), the dump is fetched with the
// lock released, and the apply runs in one transaction with foreign keys off: the dump carries no
// users, sessions, locations or categories, so its rows name parents this install does not have.
// Nothing is ever half restored: a row the tables refuse rolls the whole pull back, because a
// restore that silently drops a sale or a payment is worse than one that says it failed.
#include "modules/sync/cloud_sync_restore.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <span>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>

#include "db/query.h"
#include "frame/modules.h"
#include "modules/sync/cloud_sync.h"
#include "modules/sync/cloud_sync_json.h"
#include "net/http.h"
#include "net/sync_store.h"

namespace vz::cmd {

using RowJson = nlohmann::json;

namespace {

std::string number_text(const RowJson& v) {
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  return v.dump();  // the shortest text that reads back to the same double
}

// The whole text is one optional sign and decimal digits within the signed 64-bit range.
std::int64_t parse_integer(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  // from_chars takes a "-" but not a "+".
  const std::string_view number = s.front() == '-' ? s : digits;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc{} || end != number.data() + number.size()) return 0;
  return value;
}

}  // namespace

std::string json_text_field(const RowJson& row, std::string_view key) {
  const RowJson* v = json_member(row, key);
  if (!v) return "";
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) return number_text(*v);
  if (v->is_boolean()) return v->get<bool>() ? "1" : "0";
  return "";
}

std::optional<std::string> json_opt_text_field(const RowJson& row, std::string_view key) {
  const RowJson* v = json_member(row, key);
  if (!v) return std::nullopt;
  if (v->is_string() && !v->get_ref<const std::string&>().empty()) return v->get<std::string>();
  if (v->is_number()) return number_text(*v);
  return std::nullopt;
}

std::int64_t json_int_field(const RowJson& row, std::string_view key) {
  const RowJson* v = json_member(row, key);
  if (!v) return 0;
  // A fraction or an exponent is 0 too: an amount is never guessed from a double.
  if (v->is_number()) return json_exact_int(*v).value_or(0);
  if (v->is_string()) return parse_integer(v->get_ref<const std::string&>());
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  return 0;
}

namespace {

constexpr std::string_view kNotFresh = "الاستعادة تتطلب تثبيتاً جديداً. يوجد بيانات محلية موجودة بالفعل.";
constexpr std::string_view kSeveralPharmacies = "استجابة غير صالحة: النسخة تحتوي على أكثر من صيدلية";
constexpr std::string_view kNoTables = "استجابة غير صالحة: حقل tables مفقود";

// ---- the fourteen mappings --------------------------------------------------------------------

using Value = std::variant<std::nullopt_t, std::string, std::int64_t>;
using Reader = Value (*)(const RowJson&);

template <std::size_t N>
struct Key {
  char text[N];
  constexpr Key(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT: a literal on purpose
  constexpr std::string_view view() const { return {text, N - 1}; }
};

template <Key K>
Value text(const RowJson& r) {
  return json_text_field(r, K.view());
}
template <Key K>
Value opt_text(const RowJson& r) {
  auto v = json_opt_text_field(r, K.view());
  if (!v) return std::nullopt;
  return std::move(*v);
}
template <Key K>
Value integer(const RowJson& r) {
  return json_int_field(r, K.view());
}
// An optional reference: an empty text is no reference (NULL), not a reference to the id "".
template <Key K>
Value reference(const RowJson& r) {
  auto v = json_text_field(r, K.view());
  if (v.empty()) return std::nullopt;
  return v;
}
// The member, or another member when it is empty.
template <Key K, Key Other>
Value text_or_field(const RowJson& r) {
  auto v = json_text_field(r, K.view());
  return v.empty() ? json_text_field(r, Other.view()) : v;
}
// The member, or a fixed text when it is empty.
template <Key K, Key Fallback>
Value text_or(const RowJson& r) {
  auto v = json_text_field(r, K.view());
  return v.empty() ? std::string{Fallback.view()} : v;
}
// The member when it is exactly one of the allowed texts (case-sensitive), else the fallback.
template <Key K, Key Fallback, Key... Allowed>
Value one_of(const RowJson& r) {
  auto v = json_text_field(r, K.view());
  return ((v == Allowed.view()) || ...) ? v : std::string{Fallback.view()};
}
Value zero(const RowJson&) { return std::int64_t{0}; }
// A batch the server marks inactive has nothing left to sell; 'depleted' is how this install says so.
Value batch_status(const RowJson& r) {
  return std::string{json_int_field(r, "is_active") != 0 ? "active" : "depleted"};
}
Value quantity_after(const RowJson& r) {
  if (json_member(r, "quantity_after")) return json_int_field(r, "quantity_after");
  const std::int64_t before = json_int_field(r, "quantity_before");
  const std::int64_t change = json_int_field(r, "quantity");
  std::int64_t after = 0;
  if (__builtin_add_overflow(before, change, &after)) after = 0;  // then the row is nonsense anyway
  return after;
}

struct Column {
  std::string_view name;
  Reader read;
};

const Column kProducts[] = {
    {"id", text<"id">},
    {"tenant_id", text<"tenant_id">},
    {"trade_name", text<"name">},
    {"trade_name_ar", text<"name_ar">},
    {"barcode", text<"barcode">},
    {"category", text<"category">},
    {"unit", text_or<"unit_measure", "box">},
    {"sale_price", integer<"sale_price">},
    {"last_purchase_price", integer<"purchase_price">},
    {"min_stock_level", integer<"min_stock">},
    {"generic_name", text<"generic_name">},
    {"generic_name_ar", text<"generic_name_ar">},
    {"manufacturer", text<"manufacturer">},
    {"active_ingredient", text<"active_ingredient">},
    {"dosage_form", text<"dosage_form">},
    {"storage_conditions", text<"storage_conditions">},
    {"is_prescription", integer<"is_prescription">},
    {"image_path", text<"image_path">},
    {"is_active", integer<"is_active">},
    {"created_at", text<"updated_at">},
    {"updated_at", text<"updated_at">},
};

const Column kCustomers[] = {
    {"id", text<"id">},
    {"tenant_id", text<"tenant_id">},
    {"name", text<"name">},
    {"name_ar", text<"name_ar">},
    {"phone", text<"phone">},
    {"credit_limit", integer<"credit_limit">},
    {"current_balance", integer<"current_balance">},
    {"email", text<"email">},
    {"address", text<"address">},
    {"notes", text<"notes">},
    {"is_active", integer<"is_active">},
    {"created_at", text<"updated_at">},
    {"updated_at", text<"updated_at">},
};

const Column kSuppliers[] = {
    {"id", text<"id">},
    {"tenant_id", text<"tenant_id">},
    {"name", text<"name">},
    {"name_ar", text<"name_ar">},
    {"phone", text<"phone">},
    {"email", text<"email">},
    {"address", text<"address">},
    {"opening_balance", integer<"current_balance">},
    {"contact_person", text<"contact_person">},
    {"notes", text<"notes">},
    {"is_active", integer<"is_active">},
    {"created_at", text<"updated_at">},
    {"updated_at", text<"updated_at">},
};

const Column kAccounts[] = {
    {"id", text<"id">},
    {"tenant_id", text<"tenant_id">},
    {"branch_id", text<"branch_id">},
    {"name", text<"name">},
    {"name_ar", text<"name_ar">},
    {"account_type", text_or<"account_type", "cash">},
    {"current_balance", integer<"current_balance">},
    {"is_default", integer<"is_default">},
    {"is_active", integer<"is_active">},
    {"bank_provider", opt_text<"bank_provider">},
    {"internal_fee", integer<"internal_fee">},
    {"external_fee", integer<"external_fee">},
    {"phone_label", opt_text<"phone_label">},
    {"created_at", text<"created_at">},
    {"updated_at", text<"updated_at">},
};

const Column kBatches[] = {
    {"id", text<"id">},
    {"tenant_id", text<"tenant_id">},
    {"product_id", text<"product_id">},
    {"location_id", text<"location_id">},
    {"batch_number", opt_text<"batch_number">},
    {"expiry_date", opt_text<"expiry_date">},
    {"quantity_received", integer<"quantity">},
    {"quantity_current", integer<"quantity">},
    {"unit_cost", integer<"purchase_price">},
    {"status", batch_status},
    {"created_at", text<"updated_at">},
    {"updated_at", text<"updated_at">},
};

// The server keeps no author of an invoice; the install's administrator stands in.
const Column kSupplierInvoices[] = {
    {"id", text<"id">},
    {"tenant_id", text<"tenant_id">},
    {"branch_id", text<"branch_id">},
    {"supplier_id", text<"supplier_id">},
    {"invoice_number", opt_text<"invoice_number">},
    {"invoice_date", text_or_field<"invoice_date", "created_at">},
    {"status", one_of<"status", "confirmed", "draft", "confirmed", "cancelled">},
    {"payment_status", one_of<"payment_status", "unpaid", "paid", "partial", "unpaid">},
    {"subtotal", integer<"total">},
    {"discount", zero},
    {"tax_amount", zero},
    {"total", integer<"total">},
    {"amount_paid", integer<"amount_paid">},
    {"created_by", text_or<"created_by", "user-admin">},
    {"created_at", text<"created_at">},
    {"updated_at", text<"updated_at">},
};

const Column kCustomerPayments[] = {
    {"id", text<"id">},
    {"tenant_id", text<"tenant_id">},
    {"customer_id", text<"customer_id">},
    {"amount", integer<"amount">},
    {"payment_method", one_of<"payment_method", "cash", "cash", "bank_transfer">},
    {"account_id", text<"account_id">},
    {"notes", opt_text<"notes">},
    {"created_by", text<"created_by">},
    {"created_at", text<"created_at">},
    {"updated_at", text<"created_at">},
};

const Column kExpenses[] = {
    {"id", text<"id">},
    {"tenant_id", text<"tenant_id">},
    {"branch_id", text<"branch_id">},
    {"category_id", opt_text<"category">},
    {"description", text_or_field<"description", "category">},
    {"amount", integer<"amount">},
    {"payment_method", one_of<"payment_method", "cash", "cash", "bank_transfer">},
    {"account_id", text<"account_id">},
    {"expense_date", text_or_field<"expense_date", "created_at">},
    {"notes", opt_text<"notes">},
    {"created_by", text<"created_by">},
    {"created_at", text<"created_at">},
    {"updated_at", text<"created_at">},
};

const Column kSales[] = {
    {"id", text<"id">},
    {"tenant_id", text<"tenant_id">},
    {"branch_id", text<"branch_id">},
    {"sale_number", text<"sale_number">},
    {"sale_type", text<"sale_type">},
    {"session_id", reference<"session_id">},
    {"cashier_id", text_or<"cashier_id", "user-admin">},
    {"customer_id", reference<"customer_id">},
    {"subtotal", integer<"total">},
    {"discount", integer<"discount">},
    {"tax_amount", integer<"tax_amount">},
    {"total", integer<"total">},
    {"amount_paid", integer<"amount_paid">},
    {"change_amount", integer<"change_amount">},
    {"payment_method", text<"payment_method">},
    {"payment_method_id", opt_text<"payment_method_id">},
    {"payment_method_name", opt_text<"payment_method_name">},
    {"payment_status", text<"payment_status">},
    {"notes", opt_text<"notes">},
    {"void_reason", opt_text<"void_reason">},
    {"created_at", text<"created_at">},
    {"updated_at", text<"created_at">},
};

const Column kSaleItems[] = {
    {"id", text<"id">},
    {"tenant_id", text<"tenant_id">},
    {"sale_id", text<"sale_id">},
    {"product_id", text<"product_id">},
    {"batch_id", text<"batch_id">},
    {"quantity", integer<"quantity">},
    {"unit_price", integer<"unit_price">},
    {"unit_cost", integer<"unit_price">},
    {"subtotal", integer<"subtotal">},
    {"created_at", text<"created_at">},
    {"updated_at", text<"created_at">},
};

const Column kSalePayments[] = {
    {"id", text<"id">},
    {"tenant_id", text<"tenant_id">},
    {"sale_id", text<"sale_id">},
    {"payment_method", text<"payment_method">},
    {"payment_method_id", opt_text<"payment_method_id">},
    {"payment_method_name", opt_text<"payment_method_name">},
    {"amount", integer<"amount">},
    {"created_at", text<"created_at">},
    {"updated_at", text<"created_at">},
};

// The method is not normalised: a payment the table refuses fails the restore rather than
// turning into cash that never moved.
const Column kSupplierPayments[] = {
    {"id", text<"id">},
    {"tenant_id", text<"tenant_id">},
    {"supplier_id", text<"supplier_id">},
    {"invoice_id", reference<"invoice_id">},
    {"amount", integer<"amount">},
    {"payment_method", text<"payment_method">},
    {"account_id", reference<"account_id">},
    {"payment_date", text<"payment_date">},
    {"notes", opt_text<"notes">},
    {"created_by", text<"created_by">},
    {"created_at", text<"created_at">},
    {"updated_at", text<"created_at">},
};

const Column kStockMovements[] = {
    {"id", text<"id">},
    {"tenant_id", text<"tenant_id">},
    {"branch_id", text<"branch_id">},
    {"product_id", text<"product_id">},
    {"batch_id", opt_text<"batch_id">},
    {"movement_type", text<"movement_type">},
    {"quantity_change", integer<"quantity">},
    {"quantity_before", integer<"quantity_before">},
    {"quantity_after", quantity_after},
    {"reference_type", opt_text<"reference_type">},
    {"reference_id", opt_text<"reference_id">},
    {"notes", opt_text<"notes">},
    {"created_by", text<"created_by">},
    {"created_at", text<"created_at">},
};

const Column kAccountTransactions[] = {
    {"id", text<"id">},
    {"tenant_id", text<"tenant_id">},
    {"account_id", text<"account_id">},
    {"transaction_type", text<"transaction_type">},
    {"direction", text<"direction">},
    {"amount", integer<"amount">},
    {"balance_before", integer<"balance_before">},
    {"balance_after", integer<"balance_after">},
    {"reference_type", opt_text<"reference_type">},
    {"reference_id", opt_text<"reference_id">},
    {"description", opt_text<"description">},
    {"created_by", text<"created_by">},
    {"created_at", text<"created_at">},
};

// The rows the first-run seed writes into the target tables (db/seed.cpp).
constexpr std::string_view kSeedProducts[] = {"prod-1", "prod-2", "prod-3", "prod-4", "prod-5"};
constexpr std::string_view kSeedSuppliers[] = {"sup-test-1"};
constexpr std::string_view kSeedAccounts[] = {"acct-main-cash", "acct-main-bank"};

struct TableMap {
  std::string_view dump_key;
  std::string_view table;
  std::span<const Column> columns;
  std::span<const std::string_view> seed_ids = {};
  bool needs_location = false;  // a batch lives in a storage location; without one it is not a batch
};

// In the order they are written: parents before the rows that name them.
const TableMap kTables[] = {
    {"products", "products", kProducts, kSeedProducts},
    {"customers", "customers", kCustomers},
    {"suppliers", "suppliers", kSuppliers, kSeedSuppliers},
    {"accounts", "accounts", kAccounts, kSeedAccounts},
    {"batches", "batches", kBatches, {}, true},
    {"supplier_invoices", "supplier_invoices", kSupplierInvoices},
    {"customer_payments", "customer_payments", kCustomerPayments},
    {"expenses", "expenses", kExpenses},
    {"pos_sales", "sales", kSales},
    {"pos_sale_items", "sale_items", kSaleItems},
    {"sale_payments", "sale_payments", kSalePayments},
    {"supplier_payments", "supplier_payments", kSupplierPayments},
    {"stock_movements", "stock_movements", kStockMovements},
    {"account_transactions", "account_transactions", kAccountTransactions},
};

std::string insert_sql(const TableMap& map) {
  std::string names, marks;
  for (std::size_t i = 0; i < map.columns.size(); ++i) {
    if (i > 0) names += ", ", marks += ", ";
    names += map.columns[i].name;
    marks += fmt::format("?{}", i + 1);
  }
  return "INSERT OR IGNORE INTO " + std::string{map.table} + " (" + names + ") VALUES (" + marks + ")";
}

// ---- the fresh-install test -------------------------------------------------------------------

struct Seed {
  std::string tenant;
  std::optional<std::string> branch;  // the seed tenant's main branch
};

// Untouched means: nobody finished onboarding, and the target tables hold the seed rows at most
// (deleted rows count: they are data too). Answers the seed pharmacy that the dump will replace.
Result<Seed> require_fresh_install(db::Connection& conn) {
  std::string sql = "SELECT EXISTS (SELECT 1 FROM tenants WHERE onboarding_completed = 1)";
  std::vector<std::string_view> seed_ids;
  for (const auto& map : kTables) {
    sql += " OR EXISTS (SELECT 1 FROM " + std::string{map.table};
    if (!map.seed_ids.empty()) {
      sql += " WHERE id NOT IN (";
      for (std::size_t i = 0; i < map.seed_ids.size(); ++i) {
        seed_ids.push_back(map.seed_ids[i]);
        sql += (i > 0 ? ", ?" : "?") + std::to_string(seed_ids.size());
      }
      sql += ")";
    }
    sql += ")";
  }
  auto stmt = TRY(conn.prepare(sql));
  for (std::size_t i = 0; i < seed_ids.size(); ++i) TRY(stmt.bind(static_cast<int>(i + 1), seed_ids[i]));
  if (!TRY(stmt.step()) || TRY(stmt.boolean(0))) return fail(std::string{kNotFresh});

  Seed seed;
  auto tenant = db::query_one<std::string>(conn, "SELECT id FROM tenants ORDER BY rowid LIMIT 1");
  if (!tenant) return fail(tenant.error() == db::kNoRows ? std::string{"لا يوجد مستأجر مسجل"} : tenant.error());
  seed.tenant = std::move(*tenant);
  auto branch = db::query_one<std::string>(
      conn, "SELECT id FROM branches WHERE tenant_id = ?1 AND is_main = 1 ORDER BY rowid LIMIT 1", seed.tenant);
  if (branch)
    seed.branch = std::move(*branch);
  else if (branch.error() != db::kNoRows)
    return fail(branch.error());
  return seed;
}

// ---- the dump ---------------------------------------------------------------------------------

struct DumpOwner {
  std::optional<std::string> tenant;  // absent when the dump holds no row at all
  std::optional<std::string> branch;  // present when the rows name exactly one branch
};

// Every row object must name one and the same pharmacy: rows of two pharmacies in one install
// would each be invisible to the other's sign-in. Elements that are not objects are left to the
// apply, which refuses them.
Result<DumpOwner> dump_owner(const RowJson& tables) {
  DumpOwner owner;
  std::set<std::string> branches;
  for (const auto& map : kTables) {
    const RowJson* rows = json_member(tables, map.dump_key);
    if (!rows || !rows->is_array()) continue;
    for (const auto& row : *rows) {
      if (!row.is_object()) continue;
      std::string tenant = json_text_field(row, "tenant_id");
      if (tenant.empty() || (owner.tenant && *owner.tenant != tenant)) return fail(std::string{kSeveralPharmacies});
      owner.tenant = std::move(tenant);
      if (std::string branch = json_text_field(row, "branch_id"); !branch.empty() && branches.size() < 2)
        branches.insert(std::move(branch));
    }
  }
  if (branches.size() == 1) owner.branch = *branches.begin();
  return owner;
}

// ---- the apply --------------------------------------------------------------------------------

std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string{"\"\""} : std::string{c};
  return out + "\"";
}

// Every table of the file that has the column, read from the schema itself: a table that a later
// version adds cannot keep the seed's id by being missing from a list here.
Result<std::vector<std::string>> tables_with_column(db::Connection& conn, std::string_view column) {
  auto stmt = TRY(db::prepare_bound(conn,
                                    "SELECT m.name FROM sqlite_master AS m JOIN pragma_table_info(m.name) AS c "
                                    "WHERE m.type = 'table' AND c.name = ?1 ORDER BY m.name",
                                    column));
  std::vector<std::string> out;
  while (TRY(stmt.step())) out.push_back(TRY(stmt.text(0)));
  return out;
}

Result<void> rename_everywhere(db::Connection& conn, std::string_view column, std::string_view to,
                               std::string_view from) {
  for (const auto& table : TRY(tables_with_column(conn, column)))
    TRY(db::execute(
        conn,
        "UPDATE " + quoted_name(table) + " SET " + std::string{column} + " = ?1 WHERE " + std::string{column} + " = ?2",
        to, from));
  return {};
}

// The seed pharmacy becomes the dump's: its tenant id everywhere, and its main branch's id when
// the dump names one branch, so the administrator signs in to the restored data.
Result<void> adopt_pharmacy(db::Connection& conn, const Seed& seed, const DumpOwner& owner) {
  if (!owner.tenant) return {};
  if (*owner.tenant != seed.tenant) {
    TRY(rename_everywhere(conn, "tenant_id", *owner.tenant, seed.tenant));
    TRY(db::execute(conn, "UPDATE tenants SET id = ?1 WHERE id = ?2", *owner.tenant, seed.tenant));
  }
  if (owner.branch && seed.branch && *owner.branch != *seed.branch) {
    TRY(db::execute(conn, "UPDATE branches SET id = ?1 WHERE id = ?2", *owner.branch, *seed.branch));
    TRY(rename_everywhere(conn, "branch_id", *owner.branch, *seed.branch));
  }
  return {};
}

Result<void> bind_value(db::Statement& stmt, int index, const Value& v) {
  return std::visit([&](const auto& x) { return stmt.bind(index, x); }, v);
}

struct TableOutcome {
  std::int64_t elements = 0;
  std::int64_t stored = 0;
  std::int64_t refused = 0;
};

Result<TableOutcome> apply_table(db::Connection& conn, const TableMap& map, const RowJson& rows) {
  auto insert = TRY(conn.prepare(insert_sql(map)));
  auto drop_seed = TRY(conn.prepare("DELETE FROM " + std::string{map.table} + " WHERE id = ?1"));
  std::unordered_set<std::string> stored_ids;
  TableOutcome out;
  for (const auto& row : rows) {
    ++out.elements;
    const std::string id = json_text_field(row, "id");
    if (id.empty() || (map.needs_location && json_text_field(row, "location_id").empty())) {
      ++out.refused;
      continue;
    }
    if (stored_ids.contains(id)) continue;  // the server sent the row twice; the first copy stands
    if (std::ranges::find(map.seed_ids, std::string_view{id}) != map.seed_ids.end()) {
      TRY(drop_seed.reset());
      TRY(drop_seed.bind(1, id));
      TRY(drop_seed.run());
    }
    TRY(insert.reset());
    for (std::size_t i = 0; i < map.columns.size(); ++i)
      TRY(bind_value(insert, static_cast<int>(i + 1), map.columns[i].read(row)));
    // IGNORE turns a CHECK or NOT NULL refusal into no row: changes() tells a stored row apart.
    if (insert.run() && conn.changes() == 1) {
      stored_ids.insert(id);
      ++out.stored;
    } else {
      ++out.refused;
    }
  }
  return out;
}

// PRAGMA foreign_keys is a no-op inside a transaction, so it is switched before BEGIN and back
// after the transaction has ended, whichever way it ended.
class ForeignKeysOff {
 public:
  explicit ForeignKeysOff(db::Connection& conn) : conn_(conn) {}
  Result<void> begin() { return conn_.exec("PRAGMA foreign_keys=OFF"); }
  ~ForeignKeysOff() { (void)conn_.exec("PRAGMA foreign_keys=ON"); }
  ForeignKeysOff(const ForeignKeysOff&) = delete;
  ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

 private:
  db::Connection& conn_;
};

Result<PullResult> apply_dump(db::Connection& conn, const RowJson& tables, const DumpOwner& owner) {
  ForeignKeysOff keys{conn};
  TRY(keys.begin());
  auto tx = TRY(db::Transaction::begin(conn));
  // Someone may have started using the install while the dump was on its way.
  const Seed seed = TRY(require_fresh_install(conn));
  TRY(adopt_pharmacy(conn, seed, owner));
  PullResult result;
  std::int64_t elements = 0, refused = 0;
  std::string refused_by_table;
  for (const auto& map : kTables) {
    const RowJson* rows = json_member(tables, map.dump_key);
    if (!rows || !rows->is_array()) continue;
    const TableOutcome t = TRY(apply_table(conn, map, *rows));
    result.tables[std::string{map.dump_key}] = t.stored;
    result.total_rows += t.stored;
    elements += t.elements;
    refused += t.refused;
    if (t.refused > 0)
      refused_by_table +=
          (refused_by_table.empty() ? "" : ", ") + std::string{map.dump_key} + ": " + std::to_string(t.refused);
  }
  if (refused > 0)  // the transaction rolls back as it goes out of scope
    return fail("فشلت الاستعادة: تعذر حفظ " + std::to_string(refused) + " من " + std::to_string(elements) + " سجل (" +
                refused_by_table + ")");
  // The install is that pharmacy now: the next start goes to sign-in, and the first-run wizard
  // can no longer write its profile and administrator over the restored data.
  if (owner.tenant) TRY(db::execute(conn, "UPDATE tenants SET onboarding_completed = 1 WHERE id = ?1", *owner.tenant));
  TRY(tx.commit());
  return result;
}

}  // namespace

Result<PullResult> pull_all_tables(const Database& db, std::string_view endpoint, std::string_view sync_token) {
  {
    auto guard = TRY(db.lock());
    TRY(require_fresh_install(*guard));
  }
  auto client = TRY(build_sync_client());
  // A whole pharmacy's history is far larger than any other reply of the server.
  const auto reply = client.send(net::Request{.method = "GET",
                                              .url = net::sync_url(endpoint, "/v1/sync/dump"),
                                              .headers = {{"Authorization", "Bearer " + std::string{sync_token}}},
                                              .max_body = std::size_t{256} << 20});
  // A failure after the status line is a body that could not be read.
  if (!reply && !reply.error().status) return fail("فشل طلب HTTP: " + reply.error().text);
  if (!reply) return fail("فشل تحليل الاستجابة: " + reply.error().text);
  const RowJson body = TRY(parse_sync_body(reply->body));
  if (reply->status < 200 || reply->status > 299) return fail("فشل جلب البيانات: " + sync_error_text(body));
  const RowJson* tables = json_member(body, "tables");
  if (!tables) return fail(std::string{kNoTables});
  const DumpOwner owner = TRY(dump_owner(*tables));
  auto guard = TRY(db.lock());
  return apply_dump(*guard, *tables, owner);
}

namespace {

Result<PullResult> pull_all_tables_command(Database db, std::string endpoint, std::string sync_token) {
  return pull_all_tables(db, endpoint, sync_token);
}

}  // namespace

void register_cloud_sync_restore_commands(Registry& r) {
  // Open: it runs on a new install before anyone can sign in, and refuses any install in use.
  r.add("pull_all_tables", pull_all_tables_command, db(), arg<std::string>("endpoint"), arg<std::string>("syncToken"));
}

}  // namespace vz::cmd
