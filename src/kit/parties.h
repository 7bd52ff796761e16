// What customers and suppliers have alike: the contact details both masters store and both forms
// send, and the way a master write is recorded.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/query.h"
#include "db/sqlite.h"
#include "frame/record.h"
#include "kit/after_change.h"

namespace vz::cmd {

// A customer's or a supplier's contact details, under the same keys everywhere. A record that
// starts with them extends it (VZ_RECORD_EXTENDS); one that puts its id first inherits the members
// and lists every key in its own order (VZ_RECORD).
struct PartyContact {
  std::string name;
  std::optional<std::string> name_ar;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
};
VZ_RECORD(PartyContact, name, name_ar, phone, email, address)

// Where one master keeps its rows: the table, and the one column its form sends between the contact
// details and the notes (the customer's credit limit, the supplier's contact person).
struct PartyTable {
  std::string_view table;
  std::string_view extra_column;
};

// Inserts the form's row: ?1 the id, ?2 the tenant, ?3..?7 the contact details, ?8 the extra column,
// ?9 the notes.
template <class Extra>
Result<std::int64_t> insert_party_row(db::Connection& conn, const PartyTable& t, std::string_view id,
                                      std::string_view tenant_id, const PartyContact& c, const Extra& extra,
                                      const std::optional<std::string>& notes) {
  return db::execute(conn,
                     "INSERT INTO " + std::string{t.table} + " (id, tenant_id, name, name_ar, phone, email, address, " +
                         std::string{t.extra_column} + ", notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                     id, tenant_id, c.name, c.name_ar, c.phone, c.email, c.address, extra, notes);
}

// Rewrites the live row from the form, numbered as insert_party_row; answers the rows changed (0:
// no such live row of the tenant).
template <class Extra>
Result<std::int64_t> update_party_row(db::Connection& conn, const PartyTable& t, std::string_view id,
                                      std::string_view tenant_id, const PartyContact& c, const Extra& extra,
                                      const std::optional<std::string>& notes) {
  return db::execute(conn,
                     "UPDATE " + std::string{t.table} +
                         " SET name = ?3, name_ar = ?4, phone = ?5, email = ?6, address = ?7, " +
                         std::string{t.extra_column} + " = ?8, notes = ?9, updated_at = " + std::string{db::kNowSql} +
                         " WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
                     id, tenant_id, c.name, c.name_ar, c.phone, c.email, c.address, extra, notes);
}

// A write from a master screen (create, update, switch on and off).
struct MasterChange {
  std::string_view command;                       // named in a warning
  std::optional<AuditNote> audit = std::nullopt;  // none for switching on and off
  std::string_view outbox;                        // the owner-refresh reason
};

// Records a master write under the tenant alone: the master commands take no user id, so the
// audit entry's user is "system". The caller holds the Database lock.
void after_master_change(db::Connection& conn, std::string_view tenant, const MasterChange& change,
                         std::string_view log_target);

}  // namespace vz::cmd
