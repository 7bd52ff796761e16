// The money account ledger: the one account record and select, and the one posting rule that every
// movement of money goes through (opening balances, transfers, expenses, customer and supplier
// payments, the till's sales and refunds, purchasing).
//
// Invariant kept by every writer: an account's current_balance moves only together with a posting in
// the same transaction, and after each committed command it equals the balance_after of the last
// posting that command wrote for it. Postings are never updated or deleted.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/database.h"
#include "db/sqlite.h"
#include "frame/rows.h"

namespace vz::cmd {

struct Account {
  std::string id;
  std::string name;
  std::optional<std::string> name_ar;
  std::string account_type;  // "cash" or "bank"
  std::int64_t current_balance = 0;
  bool is_default = false;
  bool is_active = true;
  std::optional<std::string> bank_provider;
  std::int64_t internal_fee = 0;
  std::int64_t external_fee = 0;
  std::optional<std::string> phone_label;
};
VZ_RECORD(Account, id, name, name_ar, account_type, current_balance, is_default, is_active, bank_provider, internal_fee,
          external_fee, phone_label)

// The head every reader of whole accounts uses; append " WHERE ..." and read rows with read_row<Account>.
inline constexpr std::string_view kAccountSelect =
    "SELECT id, name, name_ar, account_type, current_balance, is_default, is_active, bank_provider, "
    "internal_fee, external_fee, phone_label FROM accounts";

// The account of this tenant with this id (deleted or not), or "Query returned no rows".
Result<Account> query_account_by_id(db::Connection& conn, std::string_view tenant_id, std::string_view account_id);

// current_balance of the tenant's account, or "Query returned no rows".
Result<std::int64_t> read_account_balance(db::Connection& conn, std::string_view tenant_id,
                                          std::string_view account_id);

// current_balance of the tenant's live, active account; any failure (none such, a read error)
// answers `refusal`.
Result<std::int64_t> read_active_account_balance(db::Connection& conn, std::string_view tenant_id,
                                                 std::string_view account_id, std::string_view refusal);

// How a posting moves the account's current_balance.
enum class BalanceUpdate {
  none,      // the row already holds the balance (opening posting) or another posting moves it (transfer fee)
  absolute,  // SET current_balance = balance_after
  relative,  // SET current_balance = current_balance -/+ relative_sum (by direction)
};

struct Posting {
  // The posting's id; absent means a new UUID. Writers whose postings reference each other (a
  // transfer) make their ids first and pass them here.
  std::optional<std::string_view> id;
  std::string_view tenant_id;
  std::string_view account_id;
  std::string_view transaction_type;  // one of the ledger's CHECK list, e.g. "expense", "customer_payment"
  std::string_view direction;         // "in" or "out"
  std::int64_t amount = 0;            // above zero; the sign is the direction
  std::int64_t balance_before = 0;    // B, read under the same Database lock
  std::optional<std::string_view> reference_type;
  std::optional<std::string_view> reference_id;
  std::optional<std::string_view> description;
  std::string_view created_by;  // the session's user id
  BalanceUpdate update = BalanceUpdate::absolute;
  // For BalanceUpdate::relative: the sum moved; absent means `amount`. A transfer's source passes
  // amount + fee here (the fee posting then uses BalanceUpdate::none).
  std::optional<std::int64_t> relative_sum;
};

// The posting step, run by the caller inside its own db::Transaction on the locked connection; it
// never begins, commits or rolls back. Inserts one account_transactions row (`id` or a new UUID,
// balance_after = B + amount for "in", B - amount for "out") and then moves the balance as `update`
// says, setting updated_at, filtered by id and tenant.
// Refuses, with nothing written by this call: balance_after or the relative result outside int64
// (money::kAmountTooLarge, checked in C++ because SQLite would silently turn it into a REAL).
// Fails with the database's text on the first failing statement (bad type/direction, unknown
// account), and with "Query returned no rows" when the balance UPDATE matches no account of the
// tenant. On any failure the caller must roll back (dropping its db::Transaction does so).
// Returns the new posting's id.
Result<std::string> post_account_entry(db::Connection& conn, const Posting& posting);

}  // namespace vz::cmd
