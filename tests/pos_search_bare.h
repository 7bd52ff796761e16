// The till's search as its plain statements answer it, for the suites that compare the command with
// them.
#pragma once
#include <stdexcept>
#include <string>

#include "core/text.h"
#include "test_app.h"

namespace vz::test {

// The answer as the plain statements compute it: the product statement with its LIMIT and each
// product's batch statement; nothing for a blank query.
inline Json bare_search(Database& db, const std::string& tenant, const std::string& query) {
  // The blank check comes before the lock, so a blank query gives an empty array without touching
  // the database.
  if (trim(query).empty()) return Json::array();
  // The guard lives until the function returns, so products and their batches are read under one
  // hold of the lock.
  auto guard = db.lock();
  if (!guard) throw std::runtime_error(guard.error());
  db::Connection& conn = **guard;
  // The barcode is compared whole, while the three names share one LIKE pattern. Sorting comes
  // before the limit, and rowid settles the order of equal names.
  auto products = conn.prepare(
      "SELECT id, trade_name, trade_name_ar, barcode, sale_price, unit, is_prescription FROM products "
      "WHERE tenant_id = ?1 AND deleted_at IS NULL AND is_active = 1 AND (barcode = ?2 OR trade_name LIKE ?3 OR "
      "trade_name_ar LIKE ?3 OR generic_name LIKE ?3) ORDER BY trade_name, rowid LIMIT 20");
  // The query is bound untrimmed and its wildcards stay active: "pan%xtra" becomes the pattern
  // "%pan%xtra%".
  if (!products || !products->bind_all(tenant, query, "%" + query + "%")) throw std::runtime_error("prepare");
  // Nullable columns become JSON null; the null test must come before the text is dereferenced.
  const auto opt = [](const db::Statement& s, int col) -> Json {
    return s.is_null(col) ? Json(nullptr) : Json(*s.text(col));
  };
  Json out = Json::array();
  while (*products->step()) {
    Json p{{"product_id", *products->text(0)},         {"product_name", *products->text(1)},
           {"product_name_ar", opt(*products, 2)},     {"barcode", opt(*products, 3)},
           {"sale_price", *products->i64(4)},          {"unit", *products->text(5)},
           {"is_prescription", *products->boolean(6)}, {"batches", Json::array()}};
    // SQLite sorts NULL first, so undated batches lead. The LEFT JOIN keeps a batch whose location
    // has no row, with a null location name.
    auto batches = conn.prepare(
        "SELECT b.id, b.batch_number, b.expiry_date, b.quantity_current, b.unit_cost, l.name FROM batches b "
        "LEFT JOIN storage_locations l ON l.id = b.location_id WHERE b.product_id = ?1 AND b.status = 'active' "
        "AND b.quantity_current > 0 AND b.deleted_at IS NULL ORDER BY b.expiry_date, b.created_at, b.id");
    if (!batches || !batches->bind(1, p["product_id"].get<std::string>())) throw std::runtime_error("prepare");
    while (*batches->step())
      p["batches"].push_back(Json{{"batch_id", *batches->text(0)},
                                  {"batch_number", opt(*batches, 1)},
                                  {"expiry_date", opt(*batches, 2)},
                                  {"quantity_current", *batches->i64(3)},
                                  {"unit_cost", *batches->i64(4)},
                                  {"location_name", opt(*batches, 5)}});
    // Only now is the product complete, because the loop above fills its "batches" array in place.
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace vz::test
