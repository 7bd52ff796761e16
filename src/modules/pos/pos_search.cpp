// What the cashier finds by typing or scanning: sellable products with the batches the till offers.
// The offered batches are every active, stocked batch, expired dates included and undated first; the
// sale decides later which of them it may really draw from, so a batch listed here can be refused.
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "db/query.h"
#include "frame/modules.h"
#include "frame/rows.h"
#include "modules/catalogue/product_search.h"

namespace vz::cmd {
namespace {

struct PosBatch {
  std::string batch_id;
  std::optional<std::string> batch_number;
  std::optional<std::string> expiry_date;
  std::int64_t quantity_current = 0;
  std::int64_t unit_cost = 0;
  std::optional<std::string> location_name;  // null when the location row is gone
};
VZ_RECORD(PosBatch, batch_id, batch_number, expiry_date, quantity_current, unit_cost, location_name)

struct PosProduct {
  std::string product_id;
  std::string product_name;
  std::optional<std::string> product_name_ar;
  std::optional<std::string> barcode;
  std::int64_t sale_price = 0;
  std::string unit;
  bool is_prescription = false;
  std::vector<PosBatch> batches;  // may be empty: being in stock is not a condition
};
VZ_RECORD(PosProduct, product_id, product_name, product_name_ar, barcode, sale_price, unit, is_prescription, batches)

constexpr int kPosSearchLimit = 20;

// The seven product columns in PosProduct's order, for every statement that reads one.
#define VZ_POS_PRODUCT_COLUMNS "id, trade_name, trade_name_ar, barcode, sale_price, unit, is_prescription"

// The batch statement, prepared once per command and run per product. The tenant is checked on the
// product's rows only (unary +): offered the tenant's expiry index, a planner without statistics would
// walk every batch of the pharmacy for each listed product.
class PosBatches {
 public:
  static Result<PosBatches> prepare(db::Connection& conn) {
    return PosBatches{TRY(
        conn.prepare("SELECT b.id, b.batch_number, b.expiry_date, b.quantity_current, b.unit_cost, l.name "
                     "FROM batches b LEFT JOIN storage_locations l ON l.id = b.location_id "
                     "WHERE b.product_id = ?1 AND +b.tenant_id = ?2 AND b.status = 'active' AND b.quantity_current > 0 "
                     "AND b.deleted_at IS NULL ORDER BY b.expiry_date ASC, b.created_at ASC, b.id ASC"))};
  }
  // A row that cannot be read is left out; a failing step ends the list.
  Result<std::vector<PosBatch>> load(std::string_view tenant_id, std::string_view product_id) {
    TRY(stmt_.reset());
    TRY(stmt_.bind_all(product_id, tenant_id));
    return collect_rows<PosBatch>(stmt_);
  }

 private:
  explicit PosBatches(db::Statement s) : stmt_(std::move(s)) {}
  db::Statement stmt_;
};

Result<void> attach_batches(db::Connection& conn, std::string_view tenant_id, std::vector<PosProduct>& products) {
  if (products.empty()) return {};
  auto batches = TRY(PosBatches::prepare(conn));
  for (auto& p : products) p.batches = TRY(batches.load(tenant_id, p.product_id));
  return {};
}

// The search index says which products match; the plain statement answers whatever the index
// declines, with the same rows and order: by name, then by row, the way the index sorts ties.
Result<std::vector<PosProduct>> matching_products(db::Connection& conn, const std::string& tenant_id,
                                                  const std::string& query) {
  std::string rowids = "[";
  {
    // Only the rowids are kept: the index's hold ends here, before the rows are read.
    const auto hits = find_products(conn, {.tenant_id = tenant_id,
                                           .text = query,
                                           .fields = kTradeName | kTradeNameAr | kGenericName,
                                           .barcode_equals = query,
                                           .is_active = true,
                                           .limit = static_cast<std::size_t>(kPosSearchLimit)});
    if (!hits || !*hits)
      return query_all<PosProduct>(
          conn,
          "SELECT " VZ_POS_PRODUCT_COLUMNS
          " FROM products WHERE tenant_id = ?1 AND deleted_at IS NULL AND is_active = 1 "
          "AND (barcode = ?2 OR trade_name LIKE ?3 OR trade_name_ar LIKE ?3 OR generic_name LIKE ?3) "
          "ORDER BY trade_name ASC, rowid ASC LIMIT ?4",
          tenant_id, query, "%" + query + "%", kPosSearchLimit);
    if ((*hits)->hits.empty()) return std::vector<PosProduct>{};
    for (const auto& h : (*hits)->hits) {
      if (rowids.size() > 1) rowids += ',';
      rowids += std::to_string(h.rowid);
    }
  }
  rowids += ']';
  // The unary + keeps the planner on the rowids rather than on the tenant index.
  return query_all<PosProduct>(conn,
                               "SELECT " VZ_POS_PRODUCT_COLUMNS
                               " FROM products WHERE rowid IN (SELECT value FROM json_each(?1)) AND +tenant_id = ?2 "
                               "AND deleted_at IS NULL AND is_active = 1 ORDER BY trade_name ASC, rowid ASC",
                               rowids, tenant_id);
}

// The query is used as sent: its spaces count, and "%" or "_" in it are wildcards, as the cashier
// may type them.
Result<std::vector<PosProduct>> search_products_pos(Database db, std::string tenant_id, std::string /*branch_id*/,
                                                    std::string query) {
  if (trim(query).empty()) return std::vector<PosProduct>{};
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  auto products = TRY(matching_products(conn, tenant_id, query));
  TRY(attach_batches(conn, tenant_id, products));
  return products;
}

// Links count in both directions. A linked product that is gone, inactive or another tenant's is
// skipped; the asked product's own state is not looked at.
Result<std::vector<PosProduct>> get_pos_substitutes(Database db, std::string tenant_id, std::string /*branch_id*/,
                                                    std::string product_id) {
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  auto link_stmt = TRY(db::prepare_bound(conn,
                                         "SELECT substitute_id FROM product_substitutes WHERE tenant_id = ?1 AND "
                                         "product_id = ?2 UNION SELECT product_id FROM product_substitutes "
                                         "WHERE tenant_id = ?1 AND substitute_id = ?2",
                                         tenant_id, product_id));
  std::vector<std::string> linked;
  for (;;) {
    auto more = link_stmt.step();
    if (!more || !*more) break;
    if (auto id = link_stmt.text(0)) linked.push_back(std::move(*id));
  }
  std::vector<PosProduct> out;
  for (const auto& id : linked) {
    auto p = query_one<PosProduct>(conn,
                                   "SELECT " VZ_POS_PRODUCT_COLUMNS
                                   " FROM products WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL "
                                   "AND is_active = 1 LIMIT 1",
                                   id, tenant_id);
    if (p) out.push_back(std::move(*p));
  }
  TRY(attach_batches(conn, tenant_id, out));
  return out;
}

#undef VZ_POS_PRODUCT_COLUMNS

}  // namespace

void register_pos_search_commands(Registry& r) {
  r.add("search_products_pos", search_products_pos, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        arg<std::string>("query"));
  r.add("get_pos_substitutes", get_pos_substitutes, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        arg<std::string>("productId"));
}

}  // namespace vz::cmd
