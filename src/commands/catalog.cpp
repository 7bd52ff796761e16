// Units of measure and payment methods: the tenant's selling units and payment options. Lists are
// open; every change takes the session guard and the permission guard and uses the session's tenant.
#include "commands/guard.h"
#include "commands/modules.h"
#include "core/random.h"
#include "core/text.h"
#include "db/query.h"

namespace vz::cmd {
namespace {

// One shape serves both create and update, so the optional fields are resolved by the command:
// create fills in a default, while update either clears the column or keeps its stored value.
struct UnitMeasureData {
  std::string name;
  std::optional<std::string> name_ar;
  std::optional<bool> is_active;
};

VZ_RECORD(UnitMeasureData, name, name_ar, is_active)

struct UnitMeasure {
  std::string id;
  std::string name;
  std::optional<std::string> name_ar;
  bool is_active = true;
};

// The fields stand in the same order as the SELECT list in kUnitColumns. Keep the struct, this
// list and that query in step when a column is added.
VZ_RECORD(UnitMeasure, id, name, name_ar, is_active)

struct PaymentMethodData {
  std::string name;
  std::optional<std::string> name_ar;
  // Must be exactly "cash", "credit" or "bank_transfer"; checked_method_name refuses anything else
  // before a statement runs.
  std::string method_type;
  std::optional<std::string> account_id;
  // When omitted, these last three become false, true and 0 on create, but keep the stored values
  // on update.
  std::optional<bool> is_default;
  std::optional<bool> is_active;
  std::optional<std::int64_t> sort_order;
};

VZ_RECORD(PaymentMethodData, name, name_ar, method_type, account_id, is_default, is_active, sort_order)

struct PaymentMethod {
  std::string id;
  std::string name;
  std::optional<std::string> name_ar;
  std::string method_type;
  std::optional<std::string> account_id;
  bool is_default = false;
  bool is_active = true;
  std::int64_t sort_order = 0;
};

VZ_RECORD(PaymentMethod, id, name, name_ar, method_type, account_id, is_default, is_active, sort_order)

constexpr std::string_view kUnitColumns = "SELECT id, name, name_ar, is_active FROM unit_measures ";

// ---- units of measure ------------------------------------------------------------------------------------

Result<std::vector<UnitMeasure>> get_unit_measures(Database db, std::string tenant_id,
                                                   std::optional<bool> active_only) {
  auto guard = TRY(db.lock());
  std::string sql = std::string{kUnitColumns} + "WHERE tenant_id = ?1 AND deleted_at IS NULL";
  // An omitted flag counts as false, so inactive units are listed too unless the caller asks for
  // active ones. Retired units stay hidden either way.
  if (active_only.value_or(false)) sql += " AND is_active = 1";
  sql += " ORDER BY name ASC";
  auto stmt = TRY(db::prepare_bound(*guard, sql, tenant_id));
  return collect_rows<UnitMeasure>(stmt);
}

// Shared by create and update so both store the same trimmed form: "  kg " becomes "kg", and a
// name of blanks alone is refused. The result is an owned copy, independent of the input record.
Result<std::string> unit_name(const UnitMeasureData& d) {
  const auto name = trim(d.name);
  if (name.empty()) return fail("اسم الوحدة مطلوب");
  return std::string{name};
}

Result<UnitMeasure> create_unit_measure(Database db, std::string tenant_id, UnitMeasureData data,
                                        AuthSessionState auth) {
  // Checked before lock_writer, so a bad name is refused without taking the database lock.
  const std::string name = TRY(unit_name(data));
  // The guard must stay in scope as long as conn is used, here until the read-back has finished.
  // From this point the statements use ctx.tenant_id, not the tenant_id argument.
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"products.edit"}));
  const std::string id = new_uuid_v4();
  // The id is made here rather than by the database, so the same value can find the row again
  // below. A unit sent without is_active starts active.
  TRY(db::with_prefix(
      "فشل إضافة الوحدة: ",
      db::execute(conn,
                  "INSERT INTO unit_measures (id, tenant_id, name, name_ar, is_active) VALUES (?1, ?2, ?3, ?4, ?5)", id,
                  ctx.tenant_id, name, db::trimmed_or_null(data.name_ar), data.is_active.value_or(true))));
  // Reads the row back under the same guard, so the caller receives what was stored, with the
  // trimmed name and the filled-in default, rather than an echo of the input.
  return query_one<UnitMeasure>(conn, std::string{kUnitColumns} + "WHERE tenant_id = ?1 AND id = ?2", ctx.tenant_id,
                                id);
}

Result<void> update_unit_measure(Database db, std::string tenant_id, std::string unit_id, UnitMeasureData data,
                                 AuthSessionState auth) {
  const std::string name = TRY(unit_name(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"products.edit"}));
  // An omitted name_ar clears it; an omitted is_active keeps the stored flag.
  TRY(db::with_prefix(
      "فشل تحديث الوحدة: ",
      db::execute(conn,
                  "UPDATE unit_measures SET name = ?3, name_ar = ?4, is_active = COALESCE(?5, "
                  "is_active), updated_at = " +
                      std::string{db::kNowSql} + " WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL",
                  ctx.tenant_id, unit_id, name, db::trimmed_or_null(data.name_ar), data.is_active)));
  return {};
}

// Retires the unit by stamping deleted_at; the row itself stays in the table. This asks for
// "products.delete", whereas creating and updating ask for "products.edit".
Result<void> delete_unit_measure(Database db, std::string tenant_id, std::string unit_id, AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"products.delete"}));
  // A unit counts as used whether a product has it as its main or its sub unit; retired products
  // do not count. The check and the update below share one guard, so no other holder of that lock
  // can attach the unit to a product in between.
  if (TRY(db::query_one<bool>(conn,
                              "SELECT EXISTS(SELECT 1 FROM products WHERE tenant_id = ?1 AND (unit_id = ?2 OR "
                              "sub_unit_id = ?2) AND deleted_at IS NULL)",
                              ctx.tenant_id, unit_id)))
    return fail("لا يمكن حذف وحدة مستخدمة في المنتجات");
  // updated_at stays: it records the last edit, not the retirement.
  TRY(db::with_prefix("فشل حذف الوحدة: ",
                      db::execute(conn,
                                  "UPDATE unit_measures SET deleted_at = " + std::string{db::kNowSql} +
                                      " WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL",
                                  ctx.tenant_id, unit_id)));
  return {};
}

// ---- payment methods ---------------------------------------------------------------------------------------

// The name first, then the kind, both before any lock.
Result<std::string> checked_method_name(const PaymentMethodData& d) {
  const auto name = trim(d.name);
  if (name.empty()) return fail("اسم طريقة الدفع مطلوب");
  // The comparison is exact and the value is not trimmed, so "Cash" or " cash" is refused. A new
  // kind has to be added here before create or update will accept it.
  if (d.method_type != "cash" && d.method_type != "credit" && d.method_type != "bank_transfer")
    return fail("نوع طريقة الدفع غير صالح");
  return std::string{name};
}

// The column order matches the VZ_RECORD list of PaymentMethod. The text ends before WHERE, so the
// list and the read-back each add their own condition.
constexpr std::string_view kMethodColumns =
    "SELECT id, name, name_ar, method_type, account_id, is_default, is_active, sort_order FROM payment_methods ";

Result<std::vector<PaymentMethod>> get_payment_methods(Database db, std::string tenant_id,
                                                       std::optional<bool> active_only) {
  auto guard = TRY(db.lock());
  std::string sql{kMethodColumns};
  sql += "WHERE tenant_id = ?1 AND deleted_at IS NULL";
  if (active_only.value_or(false)) sql += " AND is_active = 1";
  // The default flag outranks sort_order, and the name only breaks ties. With A (default, 5), C
  // (not default, 1) and B (not default, 1), the list is A, B, C.
  sql += " ORDER BY is_default DESC, sort_order ASC, name ASC";
  auto stmt = TRY(db::prepare_bound(*guard, sql, tenant_id));
  return collect_rows<PaymentMethod>(stmt);
}

// Same sequence as create_unit_measure: validate, lock, insert, read back. The permission asked
// for here is "settings", not a product one.
Result<PaymentMethod> create_payment_method(Database db, std::string tenant_id, PaymentMethodData data,
                                            AuthSessionState auth) {
  const std::string name = TRY(checked_method_name(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"settings"}));
  const std::string id = new_uuid_v4();
  // account_id goes as sent: only the foreign key judges it, so "" is refused there.
  TRY(db::with_prefix(
      "فشل إضافة طريقة الدفع: ",
      db::execute(conn,
                  "INSERT INTO payment_methods (id, tenant_id, name, name_ar, method_type, account_id, "
                  "is_default, is_active, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                  id, ctx.tenant_id, name, db::trimmed_or_null(data.name_ar), data.method_type, data.account_id,
                  data.is_default.value_or(false), data.is_active.value_or(true), data.sort_order.value_or(0))));
  return query_one<PaymentMethod>(conn, std::string{kMethodColumns} + "WHERE tenant_id = ?1 AND id = ?2", ctx.tenant_id,
                                  id);
}

// Only is_default, is_active and sort_order survive being omitted. Name, name_ar, method_type and
// account_id are overwritten each time, so a caller changing one field must send the others again.
// For example, a stored default method updated without account_id and is_default loses its account
// but stays the default.
Result<void> update_payment_method(Database db, std::string tenant_id, std::string method_id, PaymentMethodData data,
                                   AuthSessionState auth) {
  const std::string name = TRY(checked_method_name(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"settings"}));
  TRY(db::with_prefix(
      "فشل تحديث طريقة الدفع: ",
      db::execute(conn,
                  "UPDATE payment_methods SET name = ?3, name_ar = ?4, method_type = ?5, account_id = "
                  "?6, is_default = COALESCE(?7, is_default), is_active = COALESCE(?8, is_active), "
                  "sort_order = COALESCE(?9, sort_order), updated_at = " +
                      std::string{db::kNowSql} + " WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL",
                  ctx.tenant_id, method_id, name, db::trimmed_or_null(data.name_ar), data.method_type, data.account_id,
                  data.is_default, data.is_active, data.sort_order)));
  return {};
}

Result<void> delete_payment_method(Database db, std::string tenant_id, std::string method_id, AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"settings"}));
  // Only sales that are not deleted block the removal. The answer is read under the same guard as
  // the update that follows, so it still holds for other users of that lock when the method is
  // retired.
  if (TRY(db::query_one<bool>(
          conn,
          "SELECT EXISTS(SELECT 1 FROM sales WHERE tenant_id = ?1 AND payment_method_id = ?2 AND deleted_at IS NULL)",
          ctx.tenant_id, method_id)))
    return fail("لا يمكن حذف طريقة دفع مستخدمة في المبيعات");
  // The deleted_at IS NULL condition keeps the first retirement time if the command is repeated.
  // Existing rows that refer to the method still find it, while get_payment_methods no longer
  // lists it.
  TRY(db::with_prefix("فشل حذف طريقة الدفع: ",
                      db::execute(conn,
                                  "UPDATE payment_methods SET deleted_at = " + std::string{db::kNowSql} +
                                      " WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL",
                                  ctx.tenant_id, method_id)));
  return {};
}

}  // namespace

// The bindings after each function follow the order of its parameters, and the quoted names are
// the keys looked up in the request. Two string arguments swapped here would still compile, so
// check the order when changing a signature.
void register_catalog_commands(Registry& r) {
  r.add("get_unit_measures", get_unit_measures, db(), arg<std::string>("tenantId"), opt<bool>("activeOnly"));
  r.add("create_unit_measure", create_unit_measure, db(), arg<std::string>("tenantId"), arg<UnitMeasureData>("data"),
        auth_session());
  r.add("update_unit_measure", update_unit_measure, db(), arg<std::string>("tenantId"), arg<std::string>("unitId"),
        arg<UnitMeasureData>("data"), auth_session());
  r.add("delete_unit_measure", delete_unit_measure, db(), arg<std::string>("tenantId"), arg<std::string>("unitId"),
        auth_session());
  r.add("get_payment_methods", get_payment_methods, db(), arg<std::string>("tenantId"), opt<bool>("activeOnly"));
  r.add("create_payment_method", create_payment_method, db(), arg<std::string>("tenantId"),
        arg<PaymentMethodData>("data"), auth_session());
  // The request key is "paymentMethodId", though the parameter it fills is called method_id.
  r.add("update_payment_method", update_payment_method, db(), arg<std::string>("tenantId"),
        arg<std::string>("paymentMethodId"), arg<PaymentMethodData>("data"), auth_session());
  r.add("delete_payment_method", delete_payment_method, db(), arg<std::string>("tenantId"),
        arg<std::string>("paymentMethodId"), auth_session());
}

}  // namespace vz::cmd
