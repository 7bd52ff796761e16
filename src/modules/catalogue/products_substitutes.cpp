// Substitute links: a row links product_id to substitute_id, but links are listed and removed in
// both directions, so each product of a link sees the other as its substitute.
#include "core/random.h"
#include "db/query.h"
#include "frame/modules.h"
#include "frame/rows.h"
#include "kit/guard.h"
#include "modules/catalogue/products.h"

namespace vz::cmd {
namespace {

// Keeps links between products of one tenant that can stand in for each other, and answers them as
// rows ready to show. Adding and removing take the writer lock with the products.edit permission
// and then work with the tenant of the resulting session context; listing takes the plain database
// lock. Adding stores one directed row, while listing and removal match the pair from either end,
// so a caller need not know which product was entered first. Names, price and stock are read from
// the other product at listing time, not stored in the link.
struct ProductSubstitute {
  std::string id;  // the link row
  // The product at the other end of the link: on a reversed match this comes from the row's
  // product_id column.
  std::string substitute_id;
  std::string trade_name;
  std::optional<std::string> trade_name_ar;
  std::optional<std::string> generic_name;
  std::int64_t total_stock = 0;  // every live batch of the other product, whatever its status
  std::int64_t sale_price = 0;
  // Belongs to the link row, so both products of the link show the same text.
  std::optional<std::string> notes;
};

VZ_RECORD(ProductSubstitute, id, substitute_id, trade_name, trade_name_ar, generic_name, total_stock, sale_price, notes)

Result<bool> live_product(db::Connection& conn, std::string_view tenant, std::string_view id) {
  // EXISTS yields a row whether or not the product is there, so a missing product is false and an
  // error means the query itself failed.
  return db::query_one<bool>(
      conn, "SELECT EXISTS(SELECT 1 FROM products WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL)", tenant,
      id);
}

Result<void> add_product_substitute(Database db, std::string tenant_id, std::string product_id,
                                    std::string substitute_id, std::optional<std::string> notes,
                                    AuthSessionState auth) {
  // Compared before the writer lock is requested, so this refusal needs no database work.
  if (product_id == substitute_id) return fail("لا يمكن إضافة المنتج كبديل لنفسه");
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"products.edit"}));
  // The foreign keys alone would accept another tenant's or a deleted product.
  if (!TRY(live_product(conn, ctx.tenant_id, product_id)) || !TRY(live_product(conn, ctx.tenant_id, substitute_id)))
    return fail(std::string{kProductNotFound});
  // An existing link in this direction stays as it is, notes included.
  TRY(db::with_prefix("فشل في إضافة البديل: ",
                      db::execute(conn,
                                  "INSERT OR IGNORE INTO product_substitutes (id, tenant_id, product_id, "
                                  "substitute_id, notes) VALUES (?1, ?2, ?3, ?4, ?5)",
                                  new_uuid_v4(), ctx.tenant_id, product_id, substitute_id, notes)));
  return {};
}

// For product A, the first SELECT finds rows A to B and joins B through substitute_id; the second
// finds rows B to A and joins B through product_id. A link whose other product is deleted drops
// out of the list although its row remains. ORDER BY 3 sorts the combined rows by trade_name.
Result<std::vector<ProductSubstitute>> get_product_substitutes(Database db, std::string tenant_id,
                                                               std::string product_id) {
  auto guard = TRY(db.lock());
  // UNION drops a row only when both directions give the very same values, link id included.
  auto stmt =
      TRY(guard->prepare("SELECT s.id, p.id, p.trade_name, p.trade_name_ar, p.generic_name, "
                         "COALESCE((SELECT SUM(b.quantity_current) FROM batches b WHERE b.product_id = p.id "
                         "AND b.deleted_at IS NULL), 0), p.sale_price, s.notes "
                         "FROM product_substitutes s JOIN products p ON p.id = s.substitute_id AND p.tenant_id = ?1 "
                         "WHERE s.tenant_id = ?1 AND s.product_id = ?2 AND p.deleted_at IS NULL "
                         "UNION "
                         "SELECT s.id, p.id, p.trade_name, p.trade_name_ar, p.generic_name, "
                         "COALESCE((SELECT SUM(b.quantity_current) FROM batches b WHERE b.product_id = p.id "
                         "AND b.deleted_at IS NULL), 0), p.sale_price, s.notes "
                         "FROM product_substitutes s JOIN products p ON p.id = s.product_id AND p.tenant_id = ?1 "
                         "WHERE s.tenant_id = ?1 AND s.substitute_id = ?2 AND p.deleted_at IS NULL "
                         "ORDER BY 3"));
  // Both halves of the UNION reuse ?1 and ?2, so one pair of values serves them.
  TRY(stmt.bind_all(tenant_id, product_id));
  return collect_rows<ProductSubstitute>(stmt);
}

// One statement removes A to B and B to A together. The number of deleted rows is not looked at,
// so removing a link that does not exist succeeds, and neither product has to be live.
Result<void> remove_product_substitute(Database db, std::string tenant_id, std::string product_id,
                                       std::string substitute_id, AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"products.edit"}));
  TRY(db::with_prefix("فشل في حذف البديل: ",
                      db::execute(conn,
                                  "DELETE FROM product_substitutes WHERE tenant_id = ?1 AND ((product_id = ?2 AND "
                                  "substitute_id = ?3) OR (product_id = ?3 AND substitute_id = ?2))",
                                  ctx.tenant_id, product_id, substitute_id)));
  return {};
}

}  // namespace

void register_product_substitute_commands(Registry& r) {
  r.add("add_product_substitute", add_product_substitute, db(), arg<std::string>("tenantId"),
        arg<std::string>("productId"), arg<std::string>("substituteId"), opt<std::string>("notes"), auth_session());
  r.add("get_product_substitutes", get_product_substitutes, db(), arg<std::string>("tenantId"),
        arg<std::string>("productId"));
  r.add("remove_product_substitute", remove_product_substitute, db(), arg<std::string>("tenantId"),
        arg<std::string>("productId"), arg<std::string>("substituteId"), auth_session());
}

}  // namespace vz::cmd
