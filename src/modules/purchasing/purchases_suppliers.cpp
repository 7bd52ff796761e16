// Purchasing's own supplier commands: the plain stored rows that fill the purchase screens' pick
// lists, the quick add from the invoice form, and a full overwrite. The supplier master with its
// figures is suppliers.cpp.
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"
#include "core/random.h"
#include "core/text.h"
#include "db/query.h"
#include "frame/modules.h"
#include "frame/rows.h"
#include "kit/guard.h"
#include "kit/parties.h"

namespace vz::cmd {
namespace {

// Lists, adds and overwrites whole supplier rows without working out any balance. Submitted data
// is checked before the writer lock is taken, written in one statement and read back as a
// SupplierRow while the lock is still held, so the caller gets what was stored. Adding asks for
// the "purchases" right, overwriting for the "suppliers" right. Soft-deleted suppliers are neither
// listed, overwritten nor read back.
struct PurchaseSupplierData : PartyContact {
  std::optional<std::string> contact_person;
  std::int64_t opening_balance = 0;
  std::optional<std::string> notes;
};
VZ_RECORD_EXTENDS(PurchaseSupplierData, PartyContact, contact_person, opening_balance, notes)

// The ids, then the contact details, then the rest (the key order of VZ_RECORD below).
struct SupplierRow : PartyContact {
  std::string id;
  std::string tenant_id;
  std::optional<std::string> contact_person;
  std::int64_t opening_balance = 0;
  std::optional<std::string> notes;
  // Neither the insert nor the update names this column: a new supplier gets the table's default
  // and an overwrite leaves the flag alone. The list does not filter on it, so inactive suppliers
  // appear there too.
  bool is_active = true;
  std::string created_at;
  std::string updated_at;
};
// kRowSelect names its columns in this same order. Rows are filled by position, so the two lists
// must change together.
VZ_RECORD(SupplierRow, id, tenant_id, name, name_ar, phone, email, address, contact_person, opening_balance, notes,
          is_active, created_at, updated_at)

constexpr std::string_view kRowSelect =
    "SELECT id, tenant_id, name, name_ar, phone, email, address, contact_person, opening_balance, notes, is_active, "
    "created_at, updated_at FROM suppliers";

// Shared by create and update. The name is trimmed only for the test and is stored as it was sent.
Result<void> check(const PurchaseSupplierData& data) {
  if (trim(data.name).empty()) return fail("اسم المورد مطلوب");
  return money::check_stored(data.opening_balance);
}

// Any failed read, a missing row included, is answered with the caller's own text, which tells a
// failure after the insert from one after the update.
Result<SupplierRow> read_back(db::Connection& conn, std::string_view tenant_id, std::string_view id,
                              std::string_view failure) {
  auto row = query_one<SupplierRow>(conn,
                                    std::string{kRowSelect} +
                                        " WHERE id = ?1 AND tenant_id = ?2 AND "
                                        "deleted_at IS NULL",
                                    id, tenant_id);
  if (!row) return fail(std::string{failure});
  return row;
}

// The search is a bare LIKE: "%" and "_" typed by the user work as wildcards.
Result<std::vector<SupplierRow>> get_suppliers(Database db, std::string tenant_id, std::optional<std::string> search) {
  auto guard = TRY(db.lock());
  // Numbering starts at 2 because ?1 is the tenant in the statement below.
  db::Filters f{2};
  // A search for "med" becomes "%med%" and matches anywhere in either name or in the phone.
  // value_or only keeps the pattern buildable when no search was sent.
  f.add_text(" AND (name LIKE ? OR name_ar LIKE ? OR phone LIKE ?)", search, "%" + search.value_or("") + "%");
  return query_filtered<SupplierRow>(
      *guard, std::string{kRowSelect} + " WHERE tenant_id = ?1 AND deleted_at IS NULL" + f.sql() + " ORDER BY name ASC",
      f, tenant_id);
}

Result<SupplierRow> create_supplier(Database db, std::string tenant_id, PurchaseSupplierData data,
                                    AuthSessionState auth) {
  TRY(check(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"purchases"}));
  // Made here and not by the database, so that the new row can be found again by read_back.
  const std::string id = new_uuid_v4();
  TRY(db::with_prefix("فشل إنشاء المورد: ",
                      db::execute(conn,
                                  "INSERT INTO suppliers (id, tenant_id, name, name_ar, phone, email, address, "
                                  "contact_person, opening_balance, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                                  "?9, ?10)",
                                  id, ctx.tenant_id, data.name, data.name_ar, data.phone, data.email, data.address,
                                  data.contact_person, data.opening_balance, data.notes)));
  return read_back(conn, ctx.tenant_id, id, "فشل جلب المورد بعد الإنشاء");
}

// Replaces all the editable columns at once: an optional field that arrives without a value
// overwrites the stored one, so the caller must send the whole record, including the parts it did
// not change.
Result<SupplierRow> update_supplier(Database db, std::string tenant_id, std::string supplier_id,
                                    PurchaseSupplierData data, AuthSessionState auth) {
  TRY(check(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"suppliers"}));
  // An UPDATE that matches no row is no error to SQLite, so getting past this statement does not
  // prove that the supplier exists; the read-back settles that.
  TRY(db::with_prefix(
      "فشل تحديث المورد: ",
      db::execute(conn,
                  "UPDATE suppliers SET name = ?3, name_ar = ?4, phone = ?5, email = ?6, address = "
                  "?7, contact_person = ?8, opening_balance = ?9, notes = ?10, updated_at = " +
                      std::string{db::kNowSql} + " WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL",
                  ctx.tenant_id, supplier_id, data.name, data.name_ar, data.phone, data.email, data.address,
                  data.contact_person, data.opening_balance, data.notes)));
  // A soft-deleted or unknown id changed nothing and is not answered.
  return read_back(conn, ctx.tenant_id, supplier_id, "فشل جلب المورد بعد التحديث");
}

}  // namespace

// Arguments are matched to handler parameters by position: "id" here is supplier_id in
// update_supplier.
void register_purchase_supplier_commands(Registry& r) {
  r.add("get_suppliers", get_suppliers, db(), arg<std::string>("tenantId"), opt<std::string>("search"));
  r.add("create_supplier", create_supplier, db(), arg<std::string>("tenantId"), arg<PurchaseSupplierData>("data"),
        auth_session());
  r.add("update_supplier", update_supplier, db(), arg<std::string>("tenantId"), arg<std::string>("id"),
        arg<PurchaseSupplierData>("data"), auth_session());
}

}  // namespace vz::cmd
