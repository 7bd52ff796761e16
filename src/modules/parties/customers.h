// Customers: the record every customer read returns, with its purchase figures computed from live
// sales at read time, and the single-customer read that the customer commands answer through.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/database.h"
#include "db/sqlite.h"
#include "frame/stream.h"
#include "kit/parties.h"

namespace vz::cmd {

inline constexpr std::string_view kCustomerNotFound = "العميل غير موجود";

// The id, then the contact details, then the rest (the key order of VZ_RECORD below).
struct Customer : PartyContact {
  std::string id;
  // Negative: no ceiling; 0: cash only; positive: the most the customer may owe. The point of sale
  // applies it; nothing here interprets it.
  std::int64_t credit_limit = 0;
  std::int64_t current_balance = 0;               // what the customer owes; moved by sales, returns and payments
  std::int64_t total_purchases = 0;               // sum of the customer's live sales of its own tenant
  std::optional<std::string> last_purchase_date;  // newest live sale's created_at, null without one
  bool is_active = true;
  std::optional<std::string> notes;
};
VZ_RECORD(Customer, id, name, name_ar, phone, email, address, credit_limit, current_balance, total_purchases,
          last_purchase_date, is_active, notes)

// Which customer a read means; named fields, so a tenant id and a customer id cannot swap.
struct CustomerKey {
  std::string_view tenant_id;
  std::string_view customer_id;
};

// The live customer of this tenant with its figures. The caller holds the Database lock. Every
// failure (no such row, another tenant's, a soft-deleted one, an unreadable row) is
// kCustomerNotFound with no cause.
Result<Customer> load_customer(db::Connection& conn, const CustomerKey& key);

// Puts `amount` on a live, active customer's account under its credit limit, inside the caller's
// transaction (the point of sale's credit and partial sales). A missing, deleted or inactive
// customer: "العميل غير موجود أو غير نشط"; limit 0: "هذا العميل نقدي فقط (لا يسمح بالائتمان)"; above a
// positive limit: over_limit_prefix + "الرصيد {b} + المبلغ {a} > الحد {l}" (money format). Reaching
// the limit exactly passes; a negative limit is no limit. Overflow: money::kAmountTooLarge.
Result<void> charge_customer_credit(db::Connection& conn, const CustomerKey& key, std::int64_t amount,
                                    std::string_view over_limit_prefix);

// Lowers the tenant's customer's balance by `amount` (a void or a return of credit), with no floor;
// a customer row that is gone is left alone. Runs inside the caller's transaction.
Result<void> lower_customer_balance(db::Connection& conn, const CustomerKey& key, std::int64_t amount);

}  // namespace vz::cmd

namespace vz::cmd {

// One line of a customer or supplier statement. running_balance is debit minus credit summed over
// this line and every line before it in the list; a statement has no opening line.
struct StatementRow {
  std::string date;
  std::string row_type;
  std::string description;
  std::int64_t debit = 0;
  std::int64_t credit = 0;
  std::int64_t running_balance = 0;
};
VZ_RECORD(StatementRow, date, row_type, description, debit, credit, running_balance)

// The running balance of a statement's lines, in list order: each line adds its debit and takes off
// its credit, checked (an overflow answers money::kAmountTooLarge).
struct RunningBalance {
  std::int64_t balance = 0;
  Result<void> operator()(const db::Statement& line);
  std::optional<std::int64_t> computed(std::size_t field) const {
    if (field == field_index<StatementRow>("running_balance")) return balance;
    return std::nullopt;
  }
};
using StatementRows = RowStream<StatementRow, RunningBalance>;

// Prepares a statement query whose text ends before its date filter and ordering, to be written as
// it steps under the given lock. The query yields date, row_type, description, debit, credit and a
// placeholder sixth column, with the party id as ?1 and the tenant id as ?2. Empty bounds are absent;
// a bare "YYYY-MM-DD" dateTo covers that whole day. Rows that cannot be read are left out. Running
// balances are checked: an overflow refuses the statement with money::kAmountTooLarge. `likely_rows`,
// when known, lets the text be reserved once.
Result<StatementRows> run_statement(Database::Guard guard, std::string_view union_sql, std::string_view order_by,
                                    std::string_view party_id, std::string_view tenant_id,
                                    const std::optional<std::string>& date_from,
                                    const std::optional<std::string>& date_to, std::size_t likely_rows = 0);

}  // namespace vz::cmd
