// Products: the list and single reads with current stock, create/update/toggle, and the bulk import.
//
// Writes hold the Database lock from the guards to the outbox event, then release it and answer with
// the product as get_product reads it back (get_product takes the lock itself).
#include "modules/catalogue/products.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/money.h"
#include "core/random.h"
#include "core/text.h"
#include "db/query.h"
#include "frame/modules.h"
#include "frame/stream.h"
#include "kit/after_change.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "modules/catalogue/product_search.h"

namespace vz::cmd {
namespace {

// ---- records ---------------------------------------------------------------------------------------

// What the product form and an import row both send first: the names and the classing.
struct ProductNames {
  std::string trade_name;
  std::optional<std::string> trade_name_ar;
  std::optional<std::string> generic_name;
  std::optional<std::string> generic_name_ar;
  std::optional<std::string> barcode;
  std::optional<std::string> category;
  std::optional<std::string> unit;
};

// What both send last: the notes and the pharmacist's details.
struct ProductDetails {
  std::optional<std::string> notes;
  std::optional<std::string> manufacturer;
  std::optional<std::string> active_ingredient;
  std::optional<std::string> dosage_form;
  std::optional<std::string> storage_conditions;
  std::optional<bool> is_prescription;
};

// The keys in the order of VZ_RECORD below: the names, this record's own members, the details.
struct ProductData : ProductNames, ProductDetails {
  std::optional<std::string> unit_id;
  std::optional<bool> enable_sub_units;
  std::optional<std::string> sub_unit_id;
  std::optional<std::int64_t> sub_unit_ratio;
  std::int64_t sale_price = 0;
  std::int64_t min_sale_price = 0;
  std::int64_t min_stock_level = 0;
};

VZ_RECORD(ProductData, trade_name, trade_name_ar, generic_name, generic_name_ar, barcode, category, unit, unit_id,
          enable_sub_units, sub_unit_id, sub_unit_ratio, sale_price, min_sale_price, min_stock_level, notes,
          manufacturer, active_ingredient, dosage_form, storage_conditions, is_prescription)

// As ProductData: the names, this record's own members, the details.
struct ProductImportRowData : ProductNames, ProductDetails {
  std::int64_t sale_price = 0;
  std::optional<std::int64_t> min_sale_price;
  std::optional<std::int64_t> last_purchase_price;
  std::optional<std::int64_t> min_stock_level;
};

VZ_RECORD(ProductImportRowData, trade_name, trade_name_ar, generic_name, generic_name_ar, barcode, category, unit,
          sale_price, min_sale_price, last_purchase_price, min_stock_level, notes, manufacturer, active_ingredient,
          dosage_form, storage_conditions, is_prescription)

struct ProductImportData {
  std::vector<ProductImportRowData> rows;
  bool update_existing = false;
  std::optional<std::string> user_id;
};

VZ_RECORD(ProductImportData, rows, update_existing, user_id)

struct ProductImportResult {
  std::int64_t imported = 0;
  std::int64_t updated = 0;
  std::int64_t skipped = 0;
  std::int64_t errors = 0;  // a failing row ends the import instead of being counted
};

VZ_RECORD(ProductImportResult, imported, updated, skipped, errors)

constexpr const char* kLogTarget = "products";
constexpr std::size_t kMaxImportRows = 50000;

// The record's fields in order; total_stock counts live batches in status 'active' only.
constexpr std::string_view kProductColumns =
    "SELECT p.id, p.tenant_id, p.barcode, p.trade_name, p.trade_name_ar, p.generic_name, p.generic_name_ar, "
    "p.category, p.unit, p.unit_id, p.enable_sub_units, p.sub_unit_id, p.sub_unit_ratio, p.sale_price, "
    "p.min_sale_price, p.last_purchase_price, p.min_stock_level, p.is_active, p.notes, p.manufacturer, "
    "p.active_ingredient, p.dosage_form, p.storage_conditions, p.is_prescription, "
    "COALESCE((SELECT SUM(b.quantity_current) FROM batches b WHERE b.product_id = p.id "
    "AND b.status = 'active' AND b.deleted_at IS NULL), 0) AS total_stock, "
    "p.created_at, p.updated_at FROM products p ";

bool blank(std::string_view s) { return trim(s).empty(); }

// The prices and stock floor of one product as a writer is about to store them.
struct ProductPrices {
  std::int64_t sale_price = 0;
  std::int64_t min_sale_price = 0;
  std::optional<std::int64_t> last_purchase_price;  // only the import stores it
  std::int64_t min_stock_level = 0;
};

// The one price rule of every product writer, the import included: the till sells at these prices,
// so a negative one would pay the customer and a minimum above the price blocks the sale. Each
// amount meets its floor, then the stored-amount ceiling.
Result<void> check_product_prices(const ProductPrices& p) {
  if (p.sale_price < 0) return fail("سعر البيع غير صالح");
  TRY(money::check_stored(p.sale_price));
  if (p.min_sale_price < 0) return fail("أقل سعر بيع غير صالح");
  TRY(money::check_stored(p.min_sale_price));
  if (p.min_sale_price > p.sale_price) return fail("أقل سعر بيع لا يمكن أن يتجاوز سعر البيع");
  if (p.last_purchase_price) {
    if (*p.last_purchase_price < 0) return fail("سعر الشراء غير صالح");
    TRY(money::check_stored(*p.last_purchase_price));
  }
  if (p.min_stock_level < 0) return fail("الحد الأدنى للمخزون غير صالح");
  return {};
}

// ---- reads ---------------------------------------------------------------------------------------------

// The statement the list is defined by: a scan of the tenant's products. It also answers whatever the
// search index declines (see product_search.h).
Result<db::Statement> list_statement(db::Connection& conn, const std::string& tenant_id,
                                     const std::optional<std::string>& search,
                                     const std::optional<std::string>& category, const std::optional<bool>& is_active) {
  // The search stays untrimmed and its % and _ stay wildcards; "" still adds the clause.
  db::Filters f{2};
  if (search)
    f.add(
        " AND (p.trade_name LIKE ? OR p.trade_name_ar LIKE ? OR p.barcode LIKE ? OR p.generic_name LIKE ? "
        "OR p.manufacturer LIKE ? OR p.active_ingredient LIKE ?)",
        "%" + *search + "%");
  f.add_given(" AND p.category = ?", category);
  f.add_given(" AND p.is_active = ?", is_active);
  auto stmt = TRY(conn.prepare(std::string{kProductColumns} + "WHERE p.tenant_id = ?1 AND p.deleted_at IS NULL" +
                               f.sql() + " ORDER BY p.trade_name ASC"));
  TRY(stmt.bind(1, tenant_id));
  TRY(f.bind(stmt));
  return stmt;
}

// The stock of each product of a JSON array of ids as the list's statement computes it (same rows,
// same SUM, the same COALESCE), the array index first.
constexpr std::string_view kStockOfProducts =
    "SELECT j.key, COALESCE((SELECT SUM(b.quantity_current) FROM batches b WHERE b.product_id = j.value "
    "AND b.status = 'active' AND b.deleted_at IS NULL), 0) FROM json_each(?1) j";
// Every batch that counts, in table order, for summing many products' stock in one pass.
constexpr std::string_view kCountedBatches =
    "SELECT product_id, quantity_current FROM batches NOT INDEXED WHERE status = 'active' AND deleted_at IS NULL";
// Batches per hit below which one pass over every batch beats looking up each hit's batches: a lookup
// visits pages at random, the pass reads them in order.
constexpr std::size_t kBatchesPerHitForPass = 8;

// Writes "0" as the stock and notes where it went, so the encoded row can be kept without its stock.
struct StockAt {
  static constexpr std::size_t kField = field_index<Product>("total_stock");
  std::string* out;
  std::size_t* at;
  std::optional<std::int64_t> computed(std::size_t field) const {
    if (field != kField) return std::nullopt;
    *at = out->size();
    return 0;
  }
};

// A search's answer from the index's hits, in their order (the statement's order). Each hit's row is
// encoded once and kept in the index beside it, without its stock, until the row changes; so a hit
// costs only its stock, read per answer from its batches. Rows not kept yet are read in rowid order
// (neighbouring products share pages, which the order of names would visit at random); one that
// another search is filling meanwhile is encoded here for this answer alone.
class HitAnswer {
 public:
  HitAnswer(Database::Guard guard, std::string tenant_id, ProductHits hits)
      : guard_(std::move(guard)),
        tenant_id_(std::move(tenant_id)),
        hits_(std::move(hits.hits)),
        hold_(std::move(hits.hold)) {}

  Result<void> write(JsonWriter& w) const {
    TRY(keep_rows());
    // The statement computes the stock of every matching row before its sort hands out the first, so
    // one failing (an overflowing sum) leaves the list empty there, and here.
    std::vector<std::uint32_t> counted;  // the hits whose row was read
    counted.reserve(hits_.size());
    for (std::uint32_t i = 0; i < hits_.size(); ++i)
      if (kept_[i]->state() != ProductHitCache::kEmpty) counted.push_back(i);
    constexpr std::uint32_t kNoStock = static_cast<std::uint32_t>(-1);
    std::vector<std::uint32_t> stock_at(hits_.size(), kNoStock);  // into `stocks`, or none: left out
    std::string stocks;
    stocks.reserve(4 * counted.size());
    if (!TRY(stocks_of(counted, stocks, stock_at))) {
      w.raw("[]");
      return {};
    }
    std::size_t size = 2;
    for (std::uint32_t i = 0; i < hits_.size(); ++i)
      if (stock_at[i] != kNoStock) size += kept_[i]->bytes.size() + 21;
    std::string& out = w.out();
    reserve_text(out, out.size() + size);
    out.push_back('[');
    bool first = true;
    for (std::uint32_t i = 0; i < hits_.size(); ++i) {
      if (stock_at[i] == kNoStock) continue;
      if (!first) out.push_back(',');
      first = false;
      const ProductHitCache& c = *kept_[i];
      out.append(c.bytes, 0, c.split);
      out.append(stocks.c_str() + stock_at[i]);
      out.append(c.bytes, c.split);
    }
    out.push_back(']');
    return {};
  }

 private:
  // Notes the stock at the end of `stocks`, NUL-terminated, unless the row is left out.
  void note_stock(std::uint32_t i, std::int64_t stock, std::string& stocks,
                  std::vector<std::uint32_t>& stock_at) const {
    if (kept_[i]->state() != ProductHitCache::kKept) return;
    stock_at[i] = static_cast<std::uint32_t>(stocks.size());
    JsonWriter{stocks}.integer(stock);
    stocks.push_back('\0');
  }

  // The stocks of `which` through the batches' index, in the order of product ids (that index's
  // order); false when the statement fails (an overflowing sum), as the list's statement would.
  Result<bool> stocks_by_lookup(const std::vector<std::uint32_t>& which, std::string& stocks,
                                std::vector<std::uint32_t>& stock_at) const {
    if (which.empty()) return true;
    std::vector<std::uint32_t> by_id = which;
    std::sort(by_id.begin(), by_id.end(), [&](auto a, auto b) { return hits_[a].id < hits_[b].id; });
    std::string ids;
    JsonWriter iw{ids};
    iw.punct('[');
    for (const auto i : by_id) {
      if (ids.size() > 1) iw.punct(',');
      iw.text(hits_[i].id);
    }
    iw.punct(']');
    auto stmt = TRY(db::prepare_bound(*guard_, kStockOfProducts, ids));
    std::size_t seen = 0;
    for (;;) {
      auto more = stmt.step();
      if (!more) return false;
      if (!*more) break;
      const auto key = static_cast<std::size_t>(sqlite3_column_int64(stmt.raw(), 0));
      if (key >= by_id.size()) continue;
      ++seen;
      // Not an integer (a sum over a real): left out, as the row's read would leave it.
      if (sqlite3_column_type(stmt.raw(), 1) == SQLITE_INTEGER)
        note_stock(by_id[key], sqlite3_column_int64(stmt.raw(), 1), stocks, stock_at);
    }
    return seen == by_id.size();
  }

  // The stocks of `which`; false as for stocks_by_lookup. Many hits take one pass over every batch
  // that counts, summed here as SUM sums them: a product whose batches hold anything but integers,
  // or whose sum would overflow, is looked up instead.
  Result<bool> stocks_of(const std::vector<std::uint32_t>& which, std::string& stocks,
                         std::vector<std::uint32_t>& stock_at) const {
    if (which.size() < 256) return stocks_by_lookup(which, stocks, stock_at);
    const auto batches = TRY(db::query_one<std::int64_t>(*guard_, "SELECT COALESCE(max(rowid), 0) FROM batches"));
    if (static_cast<std::uint64_t>(batches) > kBatchesPerHitForPass * which.size())
      return stocks_by_lookup(which, stocks, stock_at);
    std::unordered_map<std::string_view, std::uint32_t> slot;  // product id -> position in `which`
    slot.reserve(which.size());
    for (std::uint32_t k = 0; k < which.size(); ++k) slot.emplace(hits_[which[k]].id, k);
    std::vector<std::int64_t> sum(which.size(), 0);
    std::vector<char> odd(which.size(), 0);
    auto stmt = TRY(guard_->prepare(kCountedBatches));
    sqlite3_stmt* raw = stmt.raw();
    while (TRY(stmt.step())) {
      // A TEXT id: another type never equals a product's id.
      if (sqlite3_column_type(raw, 0) != SQLITE_TEXT) continue;
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
      const auto it = slot.find(std::string_view{p, static_cast<std::size_t>(sqlite3_column_bytes(raw, 0))});
      if (it == slot.end()) continue;
      const int type = sqlite3_column_type(raw, 1);
      if (type == SQLITE_NULL) continue;
      if (type != SQLITE_INTEGER ||
          __builtin_add_overflow(sum[it->second], sqlite3_column_int64(raw, 1), &sum[it->second]))
        odd[it->second] = 1;
    }
    std::vector<std::uint32_t> again;
    for (std::uint32_t k = 0; k < which.size(); ++k) {
      if (odd[k])
        again.push_back(which[k]);
      else
        note_stock(which[k], sum[k], stocks, stock_at);
    }
    return stocks_by_lookup(again, stocks, stock_at);
  }

  // Encodes the hits whose rows are not kept yet, all in one statement, and keeps each in the index
  // unless another search is keeping it already. Once per answer: a second write uses the same rows.
  Result<void> keep_rows() const {
    if (kept_.size() == hits_.size()) return {};
    kept_.assign(hits_.size(), nullptr);
    std::vector<std::uint32_t> missing;
    for (std::uint32_t i = 0; i < hits_.size(); ++i) {
      if (hits_[i].cache->state() == ProductHitCache::kEmpty)
        missing.push_back(i);
      else
        kept_[i] = hits_[i].cache;
    }
    if (missing.empty()) return {};
    std::sort(missing.begin(), missing.end(), [&](auto a, auto b) { return hits_[a].rowid < hits_[b].rowid; });
    // Rows encoded here: a row not read stays empty and is left out of this answer.
    encoded_.resize(missing.size());
    for (std::uint32_t k = 0; k < missing.size(); ++k) kept_[missing[k]] = &encoded_[k];
    std::string list = "[";
    list.reserve(8 * missing.size() + 2);
    char digits[24];
    for (const auto i : missing) {
      if (list.size() > 1) list += ',';
      list.append(digits, std::to_chars(digits, digits + sizeof digits, hits_[i].rowid).ptr);
    }
    list += ']';
    // The list's columns with 0 for the stock, the array index last (column 27).
    static const std::string columns = [] {
      const auto all = kProductColumns.substr(0, kProductColumns.rfind("FROM products p "));
      return std::string{all.substr(0, all.find("COALESCE("))} + "0" +
             std::string{all.substr(all.find(" AS total_stock"))};
    }();
    auto stmt = TRY(guard_->prepare(columns + ", j.key FROM json_each(?2) j CROSS JOIN products p ON p.rowid = j.value "
                                              "WHERE +p.tenant_id = ?1 AND p.deleted_at IS NULL"));
    TRY(stmt.bind_all(tenant_id_, list));
    std::string row;
    std::size_t at = 0;
    JsonWriter rw{row};
    for (;;) {
      auto more = stmt.step();
      if (!more || !*more) break;  // a row not read stays empty and is left out of this answer
      const auto key = static_cast<std::size_t>(sqlite3_column_int64(stmt.raw(), 27));
      if (key >= missing.size()) continue;
      ProductHitCache& c = encoded_[key];
      ProductHitCache& shared = *hits_[missing[key]].cache;
      row.clear();
      if (!write_row<Product>(rw, stmt, StockAt{&row, &at})) {
        c.publish(ProductHitCache::kUnlisted);  // left out, as read_row would leave it
      } else {
        row.erase(at, 1);
        c.bytes.assign(row);
        c.split = static_cast<std::uint32_t>(at);
        c.publish(ProductHitCache::kKept);
      }
      if (shared.claim()) {
        shared.bytes = c.bytes;
        shared.split = c.split;
        shared.publish(c.state());
      }
    }
    return {};
  }

  Database::Guard guard_;  // declared first: statements are finalized while the lock is held
  std::string tenant_id_;
  std::vector<ProductHit> hits_;
  std::shared_ptr<const void> hold_;                  // keeps the hits' entries in place
  mutable std::vector<const ProductHitCache*> kept_;  // per hit: its row as this answer writes it
  mutable std::vector<ProductHitCache> encoded_;      // the rows encoded by this answer
};

// The list is written from the statement as it steps (a whole catalogue is tens of megabytes).
Result<Streamed<std::vector<Product>>> get_products(Database db, std::string tenant_id,
                                                    std::optional<std::string> search,
                                                    std::optional<std::string> category,
                                                    std::optional<bool> is_active) {
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  auto listed = [&](std::size_t likely_rows) -> Result<Streamed<std::vector<Product>>> {
    auto stmt = TRY(list_statement(conn, tenant_id, search, category, is_active));
    return Streamed<std::vector<Product>>{
        [rows = RowStream<Product>{std::move(guard), std::move(stmt), likely_rows}](JsonWriter& w) -> Result<void> {
          TRY(rows.write(w));
          return {};
        }};
  };
  // Without a search the tenant index already serves the scan. The tenant's live products, counted
  // on that index alone, let the text of a whole catalogue be reserved once.
  if (!search) {
    const auto live = db::query_one<std::int64_t>(
        conn, "SELECT count(*) FROM products WHERE tenant_id = ?1 AND deleted_at IS NULL", tenant_id);
    return listed(live ? static_cast<std::size_t>(std::max<std::int64_t>(*live, 0)) : 0);
  }
  // A failing index read answers through the statement, with that statement's own failure if any.
  // The hits come in the statement's order: trade_name, then rowid (the order its sort gives rows it
  // scanned in rowid order).
  auto hits = find_products(
      conn, {.tenant_id = tenant_id, .text = search, .category = category, .is_active = is_active, .ordered = true});
  if (!hits || !*hits) return listed(0);
  return Streamed<std::vector<Product>>{
      [rows = HitAnswer{std::move(guard), tenant_id, std::move(**hits)}](JsonWriter& w) { return rows.write(w); }};
}

Result<std::vector<std::string>> get_product_categories(Database db, std::string tenant_id) {
  auto guard = TRY(db.lock());
  if (auto listed = product_categories(*guard, tenant_id); listed && *listed) return std::move(**listed);
  auto stmt =
      TRY(guard->prepare("SELECT DISTINCT category FROM products WHERE tenant_id = ?1 AND deleted_at IS NULL "
                         "AND category IS NOT NULL AND category != '' ORDER BY category"));
  TRY(stmt.bind(1, tenant_id));
  std::vector<std::string> out;
  for (;;) {
    auto more = stmt.step();
    if (!more || !*more) break;
    if (auto text = stmt.text(0)) out.push_back(std::move(*text));
  }
  return out;
}

// ---- create, update, toggle ----------------------------------------------------------------------------

// The five values a ProductData resolves to before it is written.
struct ResolvedUnits {
  std::string unit;
  std::optional<std::string> unit_id;
  bool enable_sub_units = false;
  std::optional<std::string> sub_unit_id;
  std::optional<std::int64_t> sub_unit_ratio;
};

// Barcode, then sale unit, then the sub-unit rule. `own_id` is the updated product, which keeps its
// own barcode.
Result<ResolvedUnits> check_product_data(db::Connection& conn, std::string_view tenant, const ProductData& d,
                                         const std::optional<std::string>& own_id) {
  // Untrimmed on purpose: "" is never tested, and a barcode of blanks is tested as it is.
  if (d.barcode && !d.barcode->empty()) {
    const bool taken =
        own_id ? TRY(db::query_one<bool>(conn,
                                         "SELECT EXISTS(SELECT 1 FROM products WHERE tenant_id = ?1 AND barcode = ?2 "
                                         "AND id != ?3 AND deleted_at IS NULL)",
                                         tenant, *d.barcode, *own_id))
               : TRY(db::query_one<bool>(conn,
                                         "SELECT EXISTS(SELECT 1 FROM products WHERE tenant_id = ?1 AND barcode = ?2 "
                                         "AND deleted_at IS NULL)",
                                         tenant, *d.barcode));
    if (taken) return fail("الباركود مستخدم مسبقاً");
  }

  ResolvedUnits out;
  if (d.unit_id) {
    // A given id must name an active, live unit of the tenant, whatever `unit` says.
    auto found = db::query_one<std::string>(
        conn,
        "SELECT name FROM unit_measures WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL AND is_active = 1",
        tenant, *d.unit_id);
    if (!found) return fail("وحدة البيع غير موجودة");
    out.unit = std::move(*found);
    out.unit_id = d.unit_id;
  } else if (d.unit) {
    const std::string name{trim(*d.unit)};
    if (name.empty()) return fail("وحدة البيع مطلوبة");
    // Free text is accepted; the id is attached when a live unit (active or not) has that name.
    auto found = db::query_one<std::string>(
        conn, "SELECT id FROM unit_measures WHERE tenant_id = ?1 AND name = ?2 AND deleted_at IS NULL LIMIT 1", tenant,
        name);
    out.unit = name;
    if (found) out.unit_id = std::move(*found);
  } else {
    return fail("وحدة البيع مطلوبة");
  }

  if (d.enable_sub_units.value_or(false)) {
    if (!d.sub_unit_id || !d.sub_unit_ratio || *d.sub_unit_ratio <= 0)
      return fail("عند تفعيل الوحدات الفرعية يجب تحديد الوحدة الفرعية والنسبة");
    out.enable_sub_units = true;
    out.sub_unit_id = d.sub_unit_id;
    out.sub_unit_ratio = d.sub_unit_ratio;
  }
  return out;
}

// Binds the twenty editable columns to ?3 .. ?22, in the column order of both statements.
Result<void> bind_product_values(db::Statement& s, const ProductData& d, const ResolvedUnits& u) {
  int i = 3;
  TRY(s.bind(i++, d.barcode));
  TRY(s.bind(i++, d.trade_name));
  TRY(s.bind(i++, d.trade_name_ar));
  TRY(s.bind(i++, d.generic_name));
  TRY(s.bind(i++, d.generic_name_ar));
  TRY(s.bind(i++, d.category));
  TRY(s.bind(i++, u.unit));
  TRY(s.bind(i++, u.unit_id));
  TRY(s.bind(i++, u.enable_sub_units));
  TRY(s.bind(i++, u.sub_unit_id));
  TRY(s.bind(i++, u.sub_unit_ratio));
  TRY(s.bind(i++, d.sale_price));
  TRY(s.bind(i++, d.min_sale_price));
  TRY(s.bind(i++, d.min_stock_level));
  TRY(s.bind(i++, d.notes));
  TRY(s.bind(i++, d.manufacturer));
  TRY(s.bind(i++, d.active_ingredient));
  TRY(s.bind(i++, d.dosage_form));
  TRY(s.bind(i++, d.storage_conditions));
  TRY(s.bind(i++, d.is_prescription.value_or(false)));
  return {};
}

// Runs the insert or the update of one product: the tenant is ?1, the product ?2, and the editable
// columns follow as bind_product_values binds them.
Result<void> write_product(db::Connection& conn, std::string_view failure_prefix, std::string_view sql,
                           std::string_view tenant, std::string_view id, const ProductData& d, const ResolvedUnits& u) {
  return db::with_prefix(failure_prefix, [&]() -> Result<void> {
    auto stmt = TRY(db::prepare_bound(conn, sql, tenant, id));
    TRY(bind_product_values(stmt, d, u));
    return stmt.run();
  });
}

// Checks that need no database, in answer order.
Result<void> check_product_fields(const ProductData& d) {
  if (blank(d.trade_name)) return fail("اسم الدواء مطلوب");
  TRY(check_record_texts(d));
  return check_product_prices(
      {.sale_price = d.sale_price, .min_sale_price = d.min_sale_price, .min_stock_level = d.min_stock_level});
}

Result<Product> create_product(Database db, std::string tenant_id, ProductData data, AuthSessionState auth) {
  TRY(check_product_fields(data));
  std::string tenant;
  const std::string id = new_uuid_v4();
  {
    auto guard = TRY(db.lock());
    db::Connection& conn = *guard;
    tenant = TRY(require_writer(conn, auth, tenant_id, "", "", {"products.create"})).tenant_id;
    const auto units = TRY(check_product_data(conn, tenant, data, std::nullopt));
    TRY(write_product(conn, "فشل في إضافة المنتج: ",
                      "INSERT INTO products (tenant_id, id, barcode, trade_name, trade_name_ar, generic_name, "
                      "generic_name_ar, category, unit, unit_id, enable_sub_units, sub_unit_id, sub_unit_ratio, "
                      "sale_price, min_sale_price, min_stock_level, notes, manufacturer, active_ingredient, "
                      "dosage_form, storage_conditions, is_prescription) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                      "?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22)",
                      tenant, id, data, units));
    after_change(
        conn, {.command = "create_product", .tenant = tenant, .outbox = "product_created", .log_target = kLogTarget});
  }
  return get_product(db, tenant, id);
}

Result<Product> update_product(Database db, std::string tenant_id, std::string product_id, ProductData data,
                               AuthSessionState auth) {
  TRY(check_product_fields(data));
  std::string tenant;
  {
    auto guard = TRY(db.lock());
    db::Connection& conn = *guard;
    tenant = TRY(require_writer(conn, auth, tenant_id, "", "", {"products.edit"})).tenant_id;
    const auto units = TRY(check_product_data(conn, tenant, data, product_id));
    // A full replacement: absent optional fields clear their columns.
    TRY(write_product(conn, "فشل في تحديث المنتج: ",
                      "UPDATE products SET barcode = ?3, trade_name = ?4, trade_name_ar = ?5, generic_name = ?6, "
                      "generic_name_ar = ?7, category = ?8, unit = ?9, unit_id = ?10, enable_sub_units = ?11, "
                      "sub_unit_id = ?12, sub_unit_ratio = ?13, sale_price = ?14, min_sale_price = ?15, "
                      "min_stock_level = ?16, notes = ?17, manufacturer = ?18, active_ingredient = ?19, "
                      "dosage_form = ?20, storage_conditions = ?21, is_prescription = ?22, updated_at = " +
                          std::string{db::kNowSql} + " WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL",
                      tenant, product_id, data, units));
    // Nothing changed means no such live product here: no event for a change that did not happen.
    if (conn.changes() == 0) return fail(std::string{kProductNotFound});
    after_change(
        conn, {.command = "update_product", .tenant = tenant, .outbox = "product_updated", .log_target = kLogTarget});
  }
  return get_product(db, tenant, product_id);
}

Result<Product> toggle_product_active(Database db, std::string tenant_id, std::string product_id,
                                      AuthSessionState auth) {
  std::string tenant;
  {
    auto guard = TRY(db.lock());
    db::Connection& conn = *guard;
    tenant = TRY(require_writer(conn, auth, tenant_id, "", "", {"products.edit"})).tenant_id;
    const auto changed = TRY(db::with_prefix(
        "فشل في تحديث حالة المنتج: ",
        db::execute(conn,
                    "UPDATE products SET is_active = NOT is_active, updated_at = " + std::string{db::kNowSql} +
                        " WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL",
                    tenant, product_id)));
    if (changed == 0) return fail(std::string{kProductNotFound});
    after_change(
        conn,
        {.command = "toggle_product_active", .tenant = tenant, .outbox = "product_toggled", .log_target = kLogTarget});
  }
  return get_product(db, tenant, product_id);
}

// ---- import ----------------------------------------------------------------------------------------------

std::int64_t non_negative(const std::optional<std::int64_t>& v) { return v && *v > 0 ? *v : 0; }

// One row as written: ?1 tenant, ?2 product id, ?3 .. ?19 the seventeen columns.
struct ImportRow {
  std::optional<std::string> barcode;
  std::string trade_name;
  std::optional<std::string> trade_name_ar, generic_name, generic_name_ar, category;
  std::string unit;
  std::int64_t sale_price, min_sale_price, last_purchase_price, min_stock_level;
  std::optional<std::string> notes, manufacturer, active_ingredient, dosage_form, storage_conditions;
  bool is_prescription;
};

Result<ImportRow> normalise_import_row(const ProductImportRowData& r) {
  ImportRow n;
  n.trade_name = std::string{trim(r.trade_name)};
  if (n.trade_name.empty()) return fail("اسم المنتج مطلوب");
  TRY(check_record_texts(r));
  n.barcode = db::trimmed_or_null(r.barcode);
  n.trade_name_ar = db::trimmed_or_null(r.trade_name_ar);
  n.generic_name = db::trimmed_or_null(r.generic_name);
  n.generic_name_ar = db::trimmed_or_null(r.generic_name_ar);
  n.category = db::trimmed_or_null(r.category);
  n.unit = db::trimmed_or_null(r.unit).value_or("box");
  n.sale_price = r.sale_price;
  n.min_sale_price = non_negative(r.min_sale_price);
  n.last_purchase_price = non_negative(r.last_purchase_price);
  n.min_stock_level = non_negative(r.min_stock_level);
  // Absent or negative secondary amounts are stored as 0, so only the sale price can fail its floor.
  TRY(check_product_prices({.sale_price = n.sale_price,
                            .min_sale_price = n.min_sale_price,
                            .last_purchase_price = n.last_purchase_price,
                            .min_stock_level = n.min_stock_level}));
  n.notes = db::trimmed_or_null(r.notes);
  n.manufacturer = db::trimmed_or_null(r.manufacturer);
  n.active_ingredient = db::trimmed_or_null(r.active_ingredient);
  n.dosage_form = db::trimmed_or_null(r.dosage_form);
  n.storage_conditions = db::trimmed_or_null(r.storage_conditions);
  n.is_prescription = r.is_prescription.value_or(false);
  return n;
}

Result<void> bind_import_row(db::Statement& s, std::string_view tenant, std::string_view id, const ImportRow& n) {
  TRY(s.reset());
  return s.bind_all(tenant, id, n.barcode, n.trade_name, n.trade_name_ar, n.generic_name, n.generic_name_ar, n.category,
                    n.unit, n.sale_price, n.min_sale_price, n.last_purchase_price, n.min_stock_level, n.notes,
                    n.manufacturer, n.active_ingredient, n.dosage_form, n.storage_conditions, n.is_prescription);
}

// The rows in list order inside the caller's open transaction; the first failing row ends it.
Result<ProductImportResult> import_product_rows(db::Connection& conn, std::string_view tenant,
                                                const ProductImportData& data) {
  // Prepared once per import: a row costs at most one lookup and one insert or update.
  auto lookup =
      TRY(conn.prepare("SELECT id FROM products WHERE tenant_id = ?1 AND barcode = ?2 AND deleted_at IS NULL LIMIT 1"));
  auto insert = TRY(conn.prepare(
      "INSERT INTO products (id, tenant_id, barcode, trade_name, trade_name_ar, generic_name, generic_name_ar, "
      "category, unit, sale_price, min_sale_price, last_purchase_price, min_stock_level, notes, manufacturer, "
      "active_ingredient, dosage_form, storage_conditions, is_prescription) VALUES (?2, ?1, ?3, ?4, ?5, ?6, ?7, "
      "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)"));
  // Every column is overwritten; the unit's id follows the new unit name so the two never disagree.
  auto update = TRY(conn.prepare(
      "UPDATE products SET barcode = ?3, trade_name = ?4, trade_name_ar = ?5, generic_name = ?6, "
      "generic_name_ar = ?7, category = ?8, unit = ?9, unit_id = (SELECT u.id FROM unit_measures u "
      "WHERE u.tenant_id = ?1 AND u.name = ?9 AND u.deleted_at IS NULL LIMIT 1), sale_price = ?10, "
      "min_sale_price = ?11, last_purchase_price = ?12, min_stock_level = ?13, notes = ?14, manufacturer = ?15, "
      "active_ingredient = ?16, dosage_form = ?17, storage_conditions = ?18, is_prescription = ?19, "
      "updated_at = " +
      std::string{db::kNowSql} + " WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL"));

  ProductImportResult result;
  for (const auto& row : data.rows) {
    const ImportRow n = TRY(normalise_import_row(row));
    std::optional<std::string> match;
    if (n.barcode) {
      TRY(lookup.reset());
      TRY(lookup.bind_all(tenant, *n.barcode));
      // A failed lookup fails the row: inserting blindly could duplicate a product.
      if (TRY(lookup.step())) match = TRY(lookup.text(0));
    }
    if (!match) {
      TRY(db::with_prefix("فشل إضافة المنتج: ", [&]() -> Result<void> {
        TRY(bind_import_row(insert, tenant, new_uuid_v4(), n));
        return insert.run();
      }));
      ++result.imported;
    } else if (data.update_existing) {
      TRY(db::with_prefix("فشل تحديث المنتج: ", [&]() -> Result<void> {
        TRY(bind_import_row(update, tenant, *match, n));
        return update.run();
      }));
      ++result.updated;
    } else {
      ++result.skipped;
    }
  }
  return result;
}

Result<ProductImportResult> import_products(Database db, std::string tenant_id, ProductImportData data,
                                            AuthSessionState auth) {
  if (data.rows.empty()) return fail("لا توجد صفوف صالحة للاستيراد");
  if (data.rows.size() > kMaxImportRows) return fail("الحد الأقصى للاستيراد هو 50000 صف");
  const std::string user{data.user_id ? trim(*data.user_id) : std::string_view{}};

  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  // A named user must be the signed-in one; the guard compares it.
  const auto ctx = TRY(require_writer(conn, auth, tenant_id, user, "", {"products.create"}));
  auto tx = TRY(db::Transaction::begin(conn));
  const auto result = TRY(import_product_rows(conn, ctx.tenant_id, data));
  if (!user.empty()) {
    const std::string changes = "{\"errors\":0,\"imported\":" + std::to_string(result.imported) +
                                ",\"skipped\":" + std::to_string(result.skipped) +
                                ",\"updated\":" + std::to_string(result.updated) + "}";
    // Part of the import's transaction: a failed audit row undoes the import.
    TRY(db::with_prefix("فشل تسجيل عملية الاستيراد: ",
                        db::execute(conn,
                                    "INSERT INTO audit_log (id, tenant_id, user_id, action, entity_type, entity_id, "
                                    "changes_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                    new_uuid_v4(), ctx.tenant_id, user, "import", "products", "bulk", changes)));
  }
  TRY(tx.commit());
  return result;
}

}  // namespace

Result<Product> get_product(const Database& db, std::string_view tenant_id, std::string_view product_id) {
  auto guard = TRY(db.lock());
  auto product = query_one<Product>(
      *guard, std::string{kProductColumns} + "WHERE p.tenant_id = ?1 AND p.id = ?2 AND p.deleted_at IS NULL", tenant_id,
      product_id);
  if (!product) return fail(std::string{kProductNotFound});
  return product;
}

void register_product_commands(Registry& r) {
  r.add("get_products", get_products, db(), arg<std::string>("tenantId"), opt<std::string>("search"),
        opt<std::string>("category"), opt<bool>("isActive"));
  r.add(
      "get_product", [](Database db, std::string tenant, std::string id) { return get_product(db, tenant, id); }, db(),
      arg<std::string>("tenantId"), arg<std::string>("productId"));
  r.add("get_product_categories", get_product_categories, db(), arg<std::string>("tenantId"));
  r.add("create_product", create_product, db(), arg<std::string>("tenantId"), arg<ProductData>("data"), auth_session());
  r.add("update_product", update_product, db(), arg<std::string>("tenantId"), arg<std::string>("productId"),
        arg<ProductData>("data"), auth_session());
  r.add("toggle_product_active", toggle_product_active, db(), arg<std::string>("tenantId"),
        arg<std::string>("productId"), auth_session());
  r.add("import_products", import_products, db(), arg<std::string>("tenantId"), arg<ProductImportData>("data"),
        auth_session());
  register_product_image_commands(r);
}

}  // namespace vz::cmd
