// Units of measure and payment methods: the tenant's selling units and payment options. Lists are
// open; every change takes the session guard and the permission guard and uses the session's tenant.
#include "commands/modules.h"
#include "commands/products.h"
#include "core/random.h"
#include "core/text.h"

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


std::optional<std::string> trimmed_or_null(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  const auto t = trim(*s);
  if (t.empty()) return std::nullopt;
  return std::string{t};
}

Result<void> run_prefixed(std::string_view prefix, Result<void> r) {
  if (!r) return fail(std::string{prefix} + r.error());
  return {};
}

// ---- units of measure ------------------------------------------------------------------------------------

Result<std::vector<UnitMeasure>> get_unit_measures(const Database& db, const std::string& tenant_id,
                                                   const std::optional<bool>& active_only) {
  auto guard = TRY(db.lock());
  std::string sql = "SELECT id, name, name_ar, is_active FROM unit_measures WHERE tenant_id = ?1 AND deleted_at IS NULL";
  if (active_only.value_or(false)) sql += " AND is_active = 1";
  sql += " ORDER BY name ASC";
  auto stmt = TRY(guard->prepare(sql));
  TRY(stmt.bind(1, tenant_id));
  return collect_rows<UnitMeasure>(stmt);
}

Result<std::string> unit_name(const UnitMeasureData& d) {
  const auto name = trim(d.name);
  if (name.empty()) return fail("اسم الوحدة مطلوب");
  return std::string{name};
}

Result<UnitMeasure> create_unit_measure(const Database& db, const AuthSessionState& auth, const std::string& tenant_id,
                                        const UnitMeasureData& data) {
  const std::string name = TRY(unit_name(data));
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  const auto ctx = TRY(require_catalogue_change(conn, auth, tenant_id, "products.edit"));
  const std::string id = new_uuid_v4();
  TRY(run_prefixed("فشل إضافة الوحدة: ", [&]() -> Result<void> {
    auto stmt = TRY(conn.prepare(
        "INSERT INTO unit_measures (id, tenant_id, name, name_ar, is_active) VALUES (?1, ?2, ?3, ?4, ?5)"));
    TRY(stmt.bind_all(id, ctx.tenant_id, name, trimmed_or_null(data.name_ar), data.is_active.value_or(true)));
    return stmt.run();
  }()));
  auto stmt = TRY(conn.prepare("SELECT id, name, name_ar, is_active FROM unit_measures WHERE tenant_id = ?1 AND id = ?2"));
  TRY(stmt.bind_all(ctx.tenant_id, id));
  if (!TRY(stmt.step())) return fail(std::string{db::kNoRows});
  return read_row<UnitMeasure>(stmt);
}

Result<void> update_unit_measure(const Database& db, const AuthSessionState& auth, const std::string& tenant_id,
                                 const std::string& unit_id, const UnitMeasureData& data) {
  const std::string name = TRY(unit_name(data));
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  const auto ctx = TRY(require_catalogue_change(conn, auth, tenant_id, "products.edit"));
  // An omitted name_ar clears it; an omitted is_active keeps the stored flag.
  return run_prefixed("فشل تحديث الوحدة: ", [&]() -> Result<void> {
    auto stmt = TRY(conn.prepare(
        "UPDATE unit_measures SET name = ?3, name_ar = ?4, is_active = COALESCE(?5, is_active), "
        "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL"));
    TRY(stmt.bind_all(ctx.tenant_id, unit_id, name, trimmed_or_null(data.name_ar), data.is_active));
    return stmt.run();
  }());
}

Result<void> delete_unit_measure(const Database& db, const AuthSessionState& auth, const std::string& tenant_id,
                                 const std::string& unit_id) {
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  const auto ctx = TRY(require_catalogue_change(conn, auth, tenant_id, "products.delete"));
  auto used = TRY(conn.prepare(
      "SELECT EXISTS(SELECT 1 FROM products WHERE tenant_id = ?1 AND (unit_id = ?2 OR sub_unit_id = ?2) "
      "AND deleted_at IS NULL)"));
  TRY(used.bind_all(ctx.tenant_id, unit_id));
  if (TRY(used.step()) && TRY(used.boolean(0))) return fail("لا يمكن حذف وحدة مستخدمة في المنتجات");
  // updated_at stays: it records the last edit, not the retirement.
  return run_prefixed("فشل حذف الوحدة: ", [&]() -> Result<void> {
    auto stmt = TRY(conn.prepare(
        "UPDATE unit_measures SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') "
        "WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL"));
    TRY(stmt.bind_all(ctx.tenant_id, unit_id));
    return stmt.run();
  }());
}

// ---- payment methods ---------------------------------------------------------------------------------------

// The name first, then the kind, both before any lock.
Result<std::string> checked_method_name(const PaymentMethodData& d) {
  const auto name = trim(d.name);
  if (name.empty()) return fail("اسم طريقة الدفع مطلوب");
  if (d.method_type != "cash" && d.method_type != "credit" && d.method_type != "bank_transfer")
    return fail("نوع طريقة الدفع غير صالح");
  return std::string{name};
}

constexpr std::string_view kMethodColumns =
    "SELECT id, name, name_ar, method_type, account_id, is_default, is_active, sort_order FROM payment_methods ";

Result<std::vector<PaymentMethod>> get_payment_methods(const Database& db, const std::string& tenant_id,
                                                       const std::optional<bool>& active_only) {
  auto guard = TRY(db.lock());
  std::string sql{kMethodColumns};
  sql += "WHERE tenant_id = ?1 AND deleted_at IS NULL";
  if (active_only.value_or(false)) sql += " AND is_active = 1";
  sql += " ORDER BY is_default DESC, sort_order ASC, name ASC";
  auto stmt = TRY(guard->prepare(sql));
  TRY(stmt.bind(1, tenant_id));
  return collect_rows<PaymentMethod>(stmt);
}

Result<PaymentMethod> create_payment_method(const Database& db, const AuthSessionState& auth,
                                            const std::string& tenant_id, const PaymentMethodData& data) {
  const std::string name = TRY(checked_method_name(data));
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  const auto ctx = TRY(require_catalogue_change(conn, auth, tenant_id, "settings"));
  const std::string id = new_uuid_v4();
  // account_id goes as sent: only the foreign key judges it, so "" is refused there.
  TRY(run_prefixed("فشل إضافة طريقة الدفع: ", [&]() -> Result<void> {
    auto stmt = TRY(conn.prepare(
        "INSERT INTO payment_methods (id, tenant_id, name, name_ar, method_type, account_id, is_default, "
        "is_active, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
    TRY(stmt.bind_all(id, ctx.tenant_id, name, trimmed_or_null(data.name_ar), data.method_type, data.account_id,
                      data.is_default.value_or(false), data.is_active.value_or(true), data.sort_order.value_or(0)));
    return stmt.run();
  }()));
  auto stmt = TRY(conn.prepare(std::string{kMethodColumns} + "WHERE tenant_id = ?1 AND id = ?2"));
  TRY(stmt.bind_all(ctx.tenant_id, id));
  if (!TRY(stmt.step())) return fail(std::string{db::kNoRows});
  return read_row<PaymentMethod>(stmt);
}

Result<void> update_payment_method(const Database& db, const AuthSessionState& auth, const std::string& tenant_id,
                                   const std::string& method_id, const PaymentMethodData& data) {
  const std::string name = TRY(checked_method_name(data));
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  const auto ctx = TRY(require_catalogue_change(conn, auth, tenant_id, "settings"));
  return run_prefixed("فشل تحديث طريقة الدفع: ", [&]() -> Result<void> {
    auto stmt = TRY(conn.prepare(
        "UPDATE payment_methods SET name = ?3, name_ar = ?4, method_type = ?5, account_id = ?6, "
        "is_default = COALESCE(?7, is_default), is_active = COALESCE(?8, is_active), "
        "sort_order = COALESCE(?9, sort_order), updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') "
        "WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL"));
    TRY(stmt.bind_all(ctx.tenant_id, method_id, name, trimmed_or_null(data.name_ar), data.method_type,
                      data.account_id, data.is_default, data.is_active, data.sort_order));
    return stmt.run();
  }());
}

Result<void> delete_payment_method(const Database& db, const AuthSessionState& auth, const std::string& tenant_id,
                                   const std::string& method_id) {
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  const auto ctx = TRY(require_catalogue_change(conn, auth, tenant_id, "settings"));
  auto used = TRY(conn.prepare(
      "SELECT EXISTS(SELECT 1 FROM sales WHERE tenant_id = ?1 AND payment_method_id = ?2 AND deleted_at IS NULL)"));
  TRY(used.bind_all(ctx.tenant_id, method_id));
  if (TRY(used.step()) && TRY(used.boolean(0))) return fail("لا يمكن حذف طريقة دفع مستخدمة في المبيعات");
  return run_prefixed("فشل حذف طريقة الدفع: ", [&]() -> Result<void> {
    auto stmt = TRY(conn.prepare(
        "UPDATE payment_methods SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') "
        "WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL"));
    TRY(stmt.bind_all(ctx.tenant_id, method_id));
    return stmt.run();
  }());
}

}  // namespace

void register_catalog_commands(Registry& r) {
  r.add("get_unit_measures", get_unit_measures, db(), arg<std::string>("tenantId"), opt<bool>("activeOnly"));
  r.add("create_unit_measure", create_unit_measure, db(), auth_session(), arg<std::string>("tenantId"),
        arg<UnitMeasureData>("data"));
  r.add("update_unit_measure", update_unit_measure, db(), auth_session(), arg<std::string>("tenantId"),
        arg<std::string>("unitId"), arg<UnitMeasureData>("data"));
  r.add("delete_unit_measure", delete_unit_measure, db(), auth_session(), arg<std::string>("tenantId"),
        arg<std::string>("unitId"));
  r.add("get_payment_methods", get_payment_methods, db(), arg<std::string>("tenantId"), opt<bool>("activeOnly"));
  r.add("create_payment_method", create_payment_method, db(), auth_session(), arg<std::string>("tenantId"),
        arg<PaymentMethodData>("data"));
  r.add("update_payment_method", update_payment_method, db(), auth_session(), arg<std::string>("tenantId"),
        arg<std::string>("paymentMethodId"), arg<PaymentMethodData>("data"));
  r.add("delete_payment_method", delete_payment_method, db(), auth_session(), arg<std::string>("tenantId"),
        arg<std::string>("paymentMethodId"));
}

}  // namespace vz::cmd
