// Units of measure and payment methods: the tenant's selling units and payment options. Lists are
// open; every change takes the session guard and the permission guard and uses the session's tenant.
#include "core/random.h"
#include "core/text.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/guard.h"
#include "kit/inputs.h"

namespace vz::cmd {
namespace {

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

VZ_RECORD(UnitMeasure, id, name, name_ar, is_active)

struct PaymentMethodData {
  std::string name;
  std::optional<std::string> name_ar;
  std::string method_type;
  std::optional<std::string> account_id;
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

// What the unit and payment-method commands say differently about their tables; the list, the
// read-back, the rewrite and the retirement of a row are otherwise one.
struct CatalogTable {
  std::string_view table;
  std::string_view select;  // the record's columns, "FROM table " included
  std::string_view list_order;
  std::string_view insert_failed;
  std::string_view update_failed;
  std::string_view in_use;  // true while a live row uses row ?2 of tenant ?1
  std::string_view in_use_text;
  std::string_view delete_failed;
};

constexpr CatalogTable kUnits{
    .table = "unit_measures",
    .select = "SELECT id, name, name_ar, is_active FROM unit_measures ",
    .list_order = " ORDER BY name ASC",
    .insert_failed = "فشل إضافة الوحدة: ",
    .update_failed = "فشل تحديث الوحدة: ",
    .in_use =
        "SELECT EXISTS(SELECT 1 FROM products WHERE tenant_id = ?1 AND (unit_id = ?2 OR sub_unit_id = ?2) AND "
        "deleted_at IS NULL)",
    .in_use_text = "لا يمكن حذف وحدة مستخدمة في المنتجات",
    .delete_failed = "فشل حذف الوحدة: "};

constexpr CatalogTable kMethods{
    .table = "payment_methods",
    .select =
        "SELECT id, name, name_ar, method_type, account_id, is_default, is_active, sort_order FROM payment_methods ",
    .list_order = " ORDER BY is_default DESC, sort_order ASC, name ASC",
    .insert_failed = "فشل إضافة طريقة الدفع: ",
    .update_failed = "فشل تحديث طريقة الدفع: ",
    .in_use =
        "SELECT EXISTS(SELECT 1 FROM sales WHERE tenant_id = ?1 AND payment_method_id = ?2 AND deleted_at IS NULL)",
    .in_use_text = "لا يمكن حذف طريقة دفع مستخدمة في المبيعات",
    .delete_failed = "فشل حذف طريقة الدفع: "};

// The tenant's live rows, the inactive ones too unless active_only.
template <Record R>
Result<std::vector<R>> list_rows(const Database& db, const CatalogTable& t, std::string_view tenant_id,
                                 std::optional<bool> active_only) {
  auto guard = TRY(db.lock());
  std::string sql = std::string{t.select} + "WHERE tenant_id = ?1 AND deleted_at IS NULL";
  if (active_only.value_or(false)) sql += " AND is_active = 1";
  sql += t.list_order;
  auto stmt = TRY(db::prepare_bound(*guard, sql, tenant_id));
  return collect_rows<R>(stmt);
}

// Inserts a new row (?1 its new id, ?2 the tenant, the values from ?3) and answers it as the list
// shows it.
template <Record R, class... V>
Result<R> add_row(db::Connection& conn, const CatalogTable& t, std::string_view insert, std::string_view tenant_id,
                  const V&... values) {
  const std::string id = new_uuid_v4();
  TRY(db::with_prefix(t.insert_failed, db::execute(conn, insert, id, tenant_id, values...)));
  return query_one<R>(conn, std::string{t.select} + "WHERE tenant_id = ?1 AND id = ?2", tenant_id, id);
}

// Rewrites a live row: `set` assigns from ?3 on; the tenant is ?1 and the row ?2.
template <class... V>
Result<void> rewrite_row(db::Connection& conn, const CatalogTable& t, std::string_view set, std::string_view tenant_id,
                         std::string_view id, const V&... values) {
  TRY(db::with_prefix(t.update_failed, db::execute(conn,
                                                   "UPDATE " + std::string{t.table} + " SET " + std::string{set} +
                                                       ", updated_at = " + std::string{db::kNowSql} +
                                                       " WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL",
                                                   tenant_id, id, values...)));
  return {};
}

// Retires a live row unless a live row still uses it. updated_at stays: it records the last edit,
// not the retirement.
Result<void> retire_row(db::Connection& conn, const CatalogTable& t, std::string_view tenant_id, std::string_view id) {
  if (TRY(db::query_one<bool>(conn, t.in_use, tenant_id, id))) return fail(std::string{t.in_use_text});
  TRY(db::with_prefix(t.delete_failed,
                      db::execute(conn,
                                  "UPDATE " + std::string{t.table} + " SET deleted_at = " + std::string{db::kNowSql} +
                                      " WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL",
                                  tenant_id, id)));
  return {};
}

// ---- units of measure ------------------------------------------------------------------------------------

Result<std::vector<UnitMeasure>> get_unit_measures(Database db, std::string tenant_id,
                                                   std::optional<bool> active_only) {
  return list_rows<UnitMeasure>(db, kUnits, tenant_id, active_only);
}

Result<std::string> unit_name(const UnitMeasureData& d) {
  const auto name = trim(d.name);
  if (name.empty()) return fail("اسم الوحدة مطلوب");
  TRY(check_record_texts(d));
  return std::string{name};
}

// How units are told apart: blanks around a name and the case of Latin letters do not count.
std::string unit_key(std::string_view name) {
  std::string key{trim(name)};
  for (auto& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

struct UnitNames {
  std::string id;
  std::string name;
  std::optional<std::string> name_ar;
};
VZ_RECORD(UnitNames, id, name, name_ar)

// A unit is refused when its name or its Arabic name is already the name or the Arabic name of
// another live unit of the tenant: "شريط" beside the seeded strip would be the same unit twice.
Result<void> refuse_duplicate_unit(db::Connection& conn, std::string_view tenant_id, const std::string& name,
                                   const std::optional<std::string>& name_ar, std::string_view self_id) {
  std::vector<std::string> wanted{unit_key(name)};
  if (name_ar) wanted.push_back(unit_key(*name_ar));
  const auto units = TRY(query_all<UnitNames>(
      conn, "SELECT id, name, name_ar FROM unit_measures WHERE tenant_id = ?1 AND deleted_at IS NULL", tenant_id));
  for (const auto& u : units) {
    if (u.id == self_id) continue;
    for (const auto& w : wanted)
      if (w == unit_key(u.name) || (u.name_ar && w == unit_key(*u.name_ar)))
        return fail("الوحدة موجودة مسبقاً: " + (u.name_ar.value_or(u.name)));
  }
  return {};
}

Result<UnitMeasure> create_unit_measure(Database db, std::string tenant_id, UnitMeasureData data,
                                        AuthSessionState auth) {
  const std::string name = TRY(unit_name(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"products.edit"}));
  const auto name_ar = db::trimmed_or_null(data.name_ar);
  TRY(refuse_duplicate_unit(conn, ctx.tenant_id, name, name_ar, ""));
  return add_row<UnitMeasure>(conn, kUnits,
                              "INSERT INTO unit_measures (id, tenant_id, name, name_ar, is_active) VALUES (?1, ?2, ?3, "
                              "?4, ?5)",
                              ctx.tenant_id, name, name_ar, data.is_active.value_or(true));
}

Result<void> update_unit_measure(Database db, std::string tenant_id, std::string unit_id, UnitMeasureData data,
                                 AuthSessionState auth) {
  const std::string name = TRY(unit_name(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"products.edit"}));
  const auto name_ar = db::trimmed_or_null(data.name_ar);
  TRY(refuse_duplicate_unit(conn, ctx.tenant_id, name, name_ar, unit_id));
  // An omitted name_ar clears it; an omitted is_active keeps the stored flag.
  return rewrite_row(conn, kUnits, "name = ?3, name_ar = ?4, is_active = COALESCE(?5, is_active)", ctx.tenant_id,
                     unit_id, name, name_ar, data.is_active);
}

Result<void> delete_unit_measure(Database db, std::string tenant_id, std::string unit_id, AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"products.delete"}));
  return retire_row(conn, kUnits, ctx.tenant_id, unit_id);
}

// ---- payment methods ---------------------------------------------------------------------------------------

// The name first, then the kind, both before any lock.
Result<std::string> checked_method_name(const PaymentMethodData& d) {
  const auto name = trim(d.name);
  if (name.empty()) return fail("اسم طريقة الدفع مطلوب");
  TRY(check_record_texts(d));
  if (d.method_type != "cash" && d.method_type != "credit" && d.method_type != "bank_transfer")
    return fail("نوع طريقة الدفع غير صالح");
  return std::string{name};
}

// The account that receives a method's payments must be one of the tenant's: the foreign key alone
// would answer in the engine's words and accept another tenant's account.
Result<void> require_method_account(db::Connection& conn, std::string_view tenant_id,
                                    const std::optional<std::string>& account_id) {
  if (!account_id) return {};
  if (!TRY(db::has_row(conn, "SELECT 1 FROM accounts WHERE id = ?1 AND tenant_id = ?2", *account_id, tenant_id)))
    return fail("الحساب غير موجود");
  return {};
}

Result<std::vector<PaymentMethod>> get_payment_methods(Database db, std::string tenant_id,
                                                       std::optional<bool> active_only) {
  return list_rows<PaymentMethod>(db, kMethods, tenant_id, active_only);
}

Result<PaymentMethod> create_payment_method(Database db, std::string tenant_id, PaymentMethodData data,
                                            AuthSessionState auth) {
  const std::string name = TRY(checked_method_name(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"settings"}));
  TRY(require_method_account(conn, ctx.tenant_id, data.account_id));
  return add_row<PaymentMethod>(conn, kMethods,
                                "INSERT INTO payment_methods (id, tenant_id, name, name_ar, method_type, account_id, "
                                "is_default, is_active, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                                ctx.tenant_id, name, db::trimmed_or_null(data.name_ar), data.method_type,
                                data.account_id, data.is_default.value_or(false), data.is_active.value_or(true),
                                data.sort_order.value_or(0));
}

Result<void> update_payment_method(Database db, std::string tenant_id, std::string method_id, PaymentMethodData data,
                                   AuthSessionState auth) {
  const std::string name = TRY(checked_method_name(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"settings"}));
  TRY(require_method_account(conn, ctx.tenant_id, data.account_id));
  return rewrite_row(conn, kMethods,
                     "name = ?3, name_ar = ?4, method_type = ?5, account_id = ?6, is_default = COALESCE(?7, "
                     "is_default), is_active = COALESCE(?8, is_active), sort_order = COALESCE(?9, sort_order)",
                     ctx.tenant_id, method_id, name, db::trimmed_or_null(data.name_ar), data.method_type,
                     data.account_id, data.is_default, data.is_active, data.sort_order);
}

Result<void> delete_payment_method(Database db, std::string tenant_id, std::string method_id, AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"settings"}));
  return retire_row(conn, kMethods, ctx.tenant_id, method_id);
}

}  // namespace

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
  r.add("update_payment_method", update_payment_method, db(), arg<std::string>("tenantId"),
        arg<std::string>("paymentMethodId"), arg<PaymentMethodData>("data"), auth_session());
  r.add("delete_payment_method", delete_payment_method, db(), arg<std::string>("tenantId"),
        arg<std::string>("paymentMethodId"), auth_session());
}

}  // namespace vz::cmd
