/*
 * Reads account balances and writes the ledger rows that move them. post_account_entry works out
 * both checked results first, inserts the posting, then updates the account unless told not to. It
 * trusts the caller's balance_before rather than reading the account again, so that value must
 * come from a read under the same lock and transaction.
 */
#include "kit/ledger.h"

#include <string>

#include "core/money.h"
#include "core/random.h"
#include "db/query.h"
#include "frame/rows.h"

namespace vz::cmd {

Result<Account> query_account_by_id(db::Connection& conn, std::string_view tenant_id, std::string_view account_id) {
  return query_one<Account>(conn, std::string{kAccountSelect} + " WHERE id = ?1 AND tenant_id = ?2", account_id,
                            tenant_id);
}

Result<std::int64_t> read_account_balance(db::Connection& conn, std::string_view tenant_id,
                                          std::string_view account_id) {
  return db::query_one<std::int64_t>(conn, "SELECT current_balance FROM accounts WHERE id = ?1 AND tenant_id = ?2",
                                     account_id, tenant_id);
}

Result<std::int64_t> read_active_account_balance(db::Connection& conn, std::string_view tenant_id,
                                                 std::string_view account_id, std::string_view refusal) {
  auto balance = db::query_one<std::int64_t>(
      conn,
      "SELECT current_balance FROM accounts WHERE id = ?1 AND tenant_id = ?2 AND is_active = 1 AND deleted_at IS NULL",
      account_id, tenant_id);
  // A missing account and a database error both end here, so the caller's text replaces the
  // underlying one.
  if (!balance) return fail(std::string{refusal});
  return *balance;
}

namespace {

constexpr std::string_view kInsertPosting =
    "INSERT INTO account_transactions (id, tenant_id, account_id, transaction_type, direction, amount, "
    "balance_before, balance_after, reference_type, reference_id, description, created_by) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
// The three balance statements number their parameters alike (?1 account, ?2 value, ?3 tenant), so
// one execute call can serve whichever is chosen. Keep the order the same in all of them.
const std::string kSetBalance = "UPDATE accounts SET current_balance = ?2, updated_at = " + std::string{db::kNowSql} +
                                " WHERE id = ?1 AND tenant_id = ?3";
const std::string kLowerBalance =
    "UPDATE accounts SET current_balance = current_balance - ?2, updated_at = " + std::string{db::kNowSql} +
    " WHERE id = ?1 AND tenant_id = ?3";
const std::string kRaiseBalance =
    "UPDATE accounts SET current_balance = current_balance + ?2, updated_at = " + std::string{db::kNowSql} +
    " WHERE id = ?1 AND tenant_id = ?3";

// Checked arithmetic for one movement: an overflow comes back as an error instead of wrapping.
Result<std::int64_t> moved(std::int64_t balance, bool in, std::int64_t sum) {
  return in ? money::add(balance, sum) : money::sub(balance, sum);
}

}  // namespace

Result<std::string> post_account_entry(db::Connection& conn, const Posting& p) {
  // Any direction other than "in" is computed as outgoing here; the text itself goes to the insert
  // unchanged.
  const bool in = p.direction == "in";
  const std::int64_t after = TRY(moved(p.balance_before, in, p.amount));
  // SQLite would store an overflowing relative result as a REAL without complaint; refuse it here.
  const std::int64_t relative_sum = p.relative_sum.value_or(p.amount);
  // The relative UPDATE adds inside SQL, so its result is tried here first, from balance_before.
  // With balance 1000, "out", amount 200 and relative_sum 205, the row records 800 while the
  // account drops to 795; the other 5 belongs to a separate posting that uses none.
  if (p.update == BalanceUpdate::relative) TRY(moved(p.balance_before, in, relative_sum));

  std::string id = p.id ? std::string{*p.id} : new_uuid_v4();
  TRY(db::execute(conn, kInsertPosting, id, p.tenant_id, p.account_id, p.transaction_type, p.direction, p.amount,
                  p.balance_before, after, p.reference_type, p.reference_id, p.description, p.created_by));
  // The row is already inserted at this point; none skips only the account update.
  if (p.update == BalanceUpdate::none) return id;

  // Absolute ignores the direction because `after` already includes it; relative needs the
  // direction to pick between adding and subtracting.
  const std::string& sql = p.update == BalanceUpdate::absolute ? kSetBalance : in ? kRaiseBalance : kLowerBalance;
  const std::int64_t value = p.update == BalanceUpdate::absolute ? after : relative_sum;
  // A posting whose balance did not move would break the ledger's chain.
  if (TRY(db::execute(conn, sql, p.account_id, value, p.tenant_id)) != 1) return fail(std::string{db::kNoRows});
  return id;
}

}  // namespace vz::cmd
