// Money accounts: the branch lists and totals, opening and changing accounts, the ledger view and
// manual transfers with their flat fees. Every balance movement goes through post_account_entry.
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/money.h"
#include "core/random.h"
#include "core/text.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/after_change.h"
#include "kit/checks.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "kit/ledger.h"

namespace vz::cmd {
namespace {

// Runs a branch's cash and bank accounts, from opening them to moving money between them. Requests
// are checked first, then writers take the lock with the accounts permission and do their changes
// in one transaction, so a balance and the postings that explain it are stored together. A balance
// can be changed by the posting itself or be set beforehand, and each Posting says which through
// its update field; mixing the two would count money twice. Reads take the plain lock, and the
// ledger keeps it while its answer is being written.
constexpr const char* kLogTarget = "accounts";
constexpr std::string_view kAccountNotFound = "الحساب غير موجود";
constexpr std::string_view kNegativeFee = "الرسوم لا يمكن أن تكون سالبة";
// Puts default accounts first, then 'bank' before 'cash' by spelling, then names. The leading
// space matters because the text is appended directly to a WHERE clause.
constexpr std::string_view kListOrder = " ORDER BY is_default DESC, account_type ASC, name ASC";

// What the opening form and the edit form both send last, under the same keys.
struct AccountOptions {
  // On a cash account, true takes the flag away from the branch's other cash accounts; on a bank
  // account it is stored without touching others.
  std::optional<bool> is_default;
  // Decides the transfer fee: two accounts with the same provider are charged the internal fee. An
  // empty text is stored as null.
  std::optional<std::string> bank_provider;
  // Flat fee, charged to the source account when both ends share a provider.
  std::optional<std::int64_t> internal_fee;
  // Flat fee for every other transfer, including one where either account has no provider.
  std::optional<std::int64_t> external_fee;
  // When a bank account is opened, this is also added to the name of its payment method.
  std::optional<std::string> phone_label;
};

// The keys in the order of VZ_RECORD below: the record's own members, then the options.
struct AccountData : AccountOptions {
  std::string name;
  std::optional<std::string> name_ar;
  // Either "cash" or "bank"; create_account refuses anything else.
  std::string account_type;
  // Absent and 0 both open the account empty and without a posting; a negative value is refused.
  std::optional<std::int64_t> opening_balance;
};
VZ_RECORD(AccountData, name, name_ar, account_type, opening_balance, is_default, bank_provider, internal_fee,
          external_fee, phone_label)

// As AccountData: the record's own members, then the options.
struct UpdateAccountData : AccountOptions {
  // An absent field leaves its column unchanged, here and in the rest of the record.
  std::optional<std::string> name;
  std::optional<std::string> name_ar;
  // Also copied to the payment methods tied to the account.
  std::optional<bool> is_active;
};
VZ_RECORD(UpdateAccountData, name, name_ar, is_active, is_default, bank_provider, internal_fee, external_fee,
          phone_label)

struct AccountsSummary {
  // Covers the branch's active accounts, as do the other totals and the list.
  std::int64_t total_cash = 0;
  std::int64_t total_bank = 0;
  std::int64_t total_assets = 0;
  std::vector<Account> accounts;
};
VZ_RECORD(AccountsSummary, total_cash, total_bank, total_assets, accounts)

struct LedgerEntry {
  std::string id;
  std::string created_at;
  std::string transaction_type;
  std::string direction;
  std::int64_t amount = 0;
  // On the posting of a transfer fee this is the source's balance after the amount has left, so
  // amount and fee read as two consecutive steps.
  std::int64_t balance_before = 0;
  std::int64_t balance_after = 0;
  std::optional<std::string> reference_type;
  // For an opening balance this is the account's own id; for a transfer it is the id of another
  // posting of the same transfer.
  std::optional<std::string> reference_id;
  std::optional<std::string> description;
};
VZ_RECORD(LedgerEntry, id, created_at, transaction_type, direction, amount, balance_before, balance_after,
          reference_type, reference_id, description)

// The shape of get_account_ledger's answer, which is written straight into its text in this key order.
struct AccountLedger {
  Account account;
  std::vector<LedgerEntry> transactions;
  // Sums the postings listed for the requested dates, not the whole life of the account.
  std::int64_t total_in = 0;
  std::int64_t total_out = 0;
};
VZ_RECORD(AccountLedger, account, transactions, total_in, total_out)

struct TransferData {
  std::string from_account_id;
  std::string to_account_id;
  // What the destination receives; the fee comes on top of it.
  std::int64_t amount = 0;
  // Becomes the description of both amount postings; the fee posting keeps a fixed text of its
  // own.
  std::optional<std::string> notes;
};
VZ_RECORD(TransferData, from_account_id, to_account_id, amount, notes)

struct TransferFeePreview {
  std::int64_t fee = 0;
  // Equals the amount asked for, since the fee is added to what the source pays. For amount 10000
  // and fee 250 this stays 10000 and the source pays 10250.
  std::int64_t net_amount = 0;
  // "internal" or "external", naming which of the source account's two fees applied.
  std::string fee_type;
};
VZ_RECORD(TransferFeePreview, fee, net_amount, fee_type)

std::optional<std::string> non_empty(const std::optional<std::string>& s) {
  // Maps an empty text to null, so a field left blank in a form is stored as no value.
  if (s && s->empty()) return std::nullopt;
  return s;
}

// Turns an absent text into a database null, which update_account relies on to clear a column.
db::Value as_value(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return *s;
}

// A negative fee would create money; then the ceiling on fees as on every stored amount. An absent
// fee is stored as 0.
Result<void> check_fees(const AccountOptions& o) {
  // Tested ahead of the ceiling so that a negative fee gets the message about fees.
  if (o.internal_fee.value_or(0) < 0 || o.external_fee.value_or(0) < 0) return fail(std::string{kNegativeFee});
  TRY(money::check_stored(o.internal_fee.value_or(0)));
  return money::check_stored(o.external_fee.value_or(0));
}

// The filter is pasted into the SQL as it stands, so pass only fixed text, starting with a space
// and AND, as the summary does. It must not contain parameters of its own, because only the tenant
// and the branch are bound.
Result<std::vector<Account>> list_accounts(const Database& db, const std::string& tenant_id,
                                           const std::string& branch_id, std::string_view filter) {
  auto guard = TRY(db.lock());
  return query_all<Account>(*guard,
                            std::string{kAccountSelect} +
                                " WHERE tenant_id = ?1 AND branch_id = ?2 AND deleted_at IS NULL" +
                                std::string{filter} + std::string{kListOrder},
                            tenant_id, branch_id);
}

// The empty filter keeps inactive accounts in this list, unlike the summary.
Result<std::vector<Account>> get_all_accounts(Database db, std::string tenant_id, std::string branch_id) {
  return list_accounts(db, tenant_id, branch_id, "");
}

// Adds up balances by type: cash accounts of 300 and 200 with a bank account of 1000 give 500,
// 1000 and 1500 in assets. An account of another type would be listed but not counted. A sum that
// money::add refuses fails the whole answer instead of giving a wrong total.
Result<AccountsSummary> get_accounts_summary(Database db, std::string tenant_id, std::string branch_id) {
  AccountsSummary out;
  out.accounts = TRY(list_accounts(db, tenant_id, branch_id, " AND is_active = 1"));
  for (const auto& a : out.accounts) {
    if (a.account_type == "cash")
      out.total_cash = TRY(money::add(out.total_cash, a.current_balance));
    else if (a.account_type == "bank")
      out.total_bank = TRY(money::add(out.total_bank, a.current_balance));
  }
  out.total_assets = TRY(money::add(out.total_cash, out.total_bank));
  return out;
}

// The transaction step of create_account: default clearing, the row, its opening posting and, for a
// bank account, its payment method.
Result<void> insert_new_account(db::Connection& conn, const SessionContext& ctx, const std::string& branch_id,
                                const std::string& id, const AccountData& d) {
  const std::int64_t opening = d.opening_balance.value_or(0);
  const bool is_default = d.is_default.value_or(false);
  const auto phone_label = non_empty(d.phone_label);
  // Runs before the INSERT, so the new row cannot lose its own flag and the statement needs no
  // exclusion by id. Bank accounts skip it, leaving the cash default alone.
  if (is_default && d.account_type == "cash") {
    TRY(db::execute(conn,
                    "UPDATE accounts SET is_default = 0, updated_at = " + std::string{db::kNowSql} +
                        " WHERE tenant_id = ?1 AND branch_id = ?2 AND account_type = 'cash' AND "
                        "is_default = 1",
                    ctx.tenant_id, branch_id));
  }
  {
    // The opening amount goes straight into current_balance here, which is why the posting below
    // must not add it again.
    TRY(db::execute(conn,
                    "INSERT INTO accounts (id, tenant_id, branch_id, name, name_ar, account_type, current_balance, "
                    "is_default, is_active, bank_provider, internal_fee, external_fee, phone_label) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9, ?10, ?11, ?12)",
                    id, ctx.tenant_id, branch_id, d.name, d.name_ar, d.account_type, opening, is_default,
                    non_empty(d.bank_provider), d.internal_fee.value_or(0), d.external_fee.value_or(0), phone_label));
  }
  // With an opening of 5000 the row already holds 5000; this posting records 5000 coming in on a
  // balance of 0, and BalanceUpdate::none leaves the stored balance alone. A zero opening needs no
  // explanation in the ledger.
  if (opening > 0) {
    TRY(post_account_entry(conn, Posting{.tenant_id = ctx.tenant_id,
                                         .account_id = id,
                                         .transaction_type = "opening_balance",
                                         .direction = "in",
                                         .amount = opening,
                                         .balance_before = 0,
                                         .reference_type = "account",
                                         .reference_id = id,
                                         .description = "رصيد افتتاحي",
                                         .created_by = ctx.user_id,
                                         .update = BalanceUpdate::none}));
  }
  // A bank account gets a payment method pointing at it in the same transaction, so neither can
  // exist without the other if a step fails. The name " Main " with label " 0100 " gives "Main
  // 0100"; without a label the outer trim removes the joining space and leaves "Main".
  if (d.account_type == "bank") {
    // One space between name and label, whatever spaces either carries at its ends.
    const std::string method_name{trim(std::string{trim(d.name)} + " " + std::string{trim(phone_label.value_or(""))})};
    TRY(db::execute(conn,
                    "INSERT INTO payment_methods (id, tenant_id, name, name_ar, method_type, account_id, is_active) "
                    "VALUES (?1, ?2, ?3, ?4, 'bank_transfer', ?5, 1)",
                    new_uuid_v4(), ctx.tenant_id, method_name, d.name_ar, id));
  }
  return {};
}

// Checks the input first, so a bad request is refused before the writer lock is requested. The id
// is made here, not in the transaction step, because the final read needs it too. The answer is
// the row as stored, read while the guard is still held.
Result<Account> create_account(Database db, std::string tenant_id, std::string branch_id, std::string user_id,
                               AccountData data, AuthSessionState auth) {
  // Only the emptiness test trims; the name itself is stored with whatever spaces it came with.
  if (trim(data.name).empty()) return fail("اسم الحساب مطلوب");
  if (data.account_type != "cash" && data.account_type != "bank") return fail("نوع الحساب غير صالح");
  TRY(check_record_texts(data));
  // A negative opening balance has no posting to explain it.
  if (data.opening_balance.value_or(0) < 0) return fail(std::string{kNegativeAmount});
  TRY(check_fees(data));
  TRY(check_record_texts(data));
  TRY(money::check_stored(data.opening_balance.value_or(0)));

  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, branch_id, {"accounts"}));
  const std::string id = new_uuid_v4();
  // The row, its opening posting and its payment method succeed or fail as one.
  TRY(db::in_transaction(conn, [&] { return insert_new_account(conn, ctx, branch_id, id, data); }));
  // Comes after the transaction has succeeded, so an account that failed to open is not announced.
  after_change(
      conn,
      {.command = "create_account", .tenant = ctx.tenant_id, .outbox = "account_created", .log_target = kLogTarget});
  return query_account_by_id(conn, ctx.tenant_id, id);
}

// The changes of update_account after the existence check, all inside one transaction.
Result<void> apply_account_update(db::Connection& conn, const SessionContext& ctx, const std::string& account_id,
                                  const UpdateAccountData& d) {
  // Only an explicit true moves the default; false or an absent value leaves the other accounts'
  // flags as they are.
  if (d.is_default.value_or(false)) {
    // The type and branch come from the stored row because the update request carries neither.
    auto read = TRY(conn.prepare("SELECT account_type, branch_id FROM accounts WHERE id = ?1 AND tenant_id = ?2"));
    TRY(read.bind_all(account_id, ctx.tenant_id));
    if (!TRY(read.step())) return fail(std::string{db::kNoRows});
    const std::string type = TRY(read.text(0));
    const std::string branch = TRY(read.text(1));
    // The till refunds from each branch's default cash account, so only this branch's flag moves.
    if (type == "cash") {
      // The id != ?3 keeps the chosen account out of the clearing; its own flag is set by the
      // general update further down.
      TRY(db::execute(conn,
                      "UPDATE accounts SET is_default = 0, updated_at = " + std::string{db::kNowSql} +
                          " WHERE tenant_id = ?1 AND branch_id = ?2 AND account_type = 'cash' AND "
                          "is_default = 1 AND id != ?3",
                      ctx.tenant_id, branch, account_id));
    }
  }

  // Assignments in the record's field order, numbered parameters; column names from this fixed list.
  db::Filters set{1};
  // Every piece starts with a comma because updated_at is always assigned first, so the statement
  // stays valid even when no field is given.
  set.add_given(", name = ?", d.name);
  set.add_given(", name_ar = ?", d.name_ar);
  set.add_given(", is_active = ?", d.is_active);
  set.add_given(", is_default = ?", d.is_default);
  // This field has three states: absent keeps the stored provider, an empty text clears it to
  // null, and any other text replaces it. The phone label below works the same way.
  if (d.bank_provider) set.add(", bank_provider = ?", as_value(non_empty(d.bank_provider)));
  set.add_given(", internal_fee = ?", d.internal_fee);
  set.add_given(", external_fee = ?", d.external_fee);
  if (d.phone_label) set.add(", phone_label = ?", as_value(non_empty(d.phone_label)));
  // The WHERE pieces go through the same builder, so their numbers continue after the assignments.
  // With only name and is_active given, those take ?1 and ?2, the id ?3 and the tenant ?4. They
  // must be added last, since the pieces are joined in order.
  set.add(" WHERE id = ?", account_id);
  set.add(" AND tenant_id = ?", ctx.tenant_id);
  {
    auto stmt = TRY(conn.prepare("UPDATE accounts SET updated_at = " + std::string{db::kNowSql} + set.sql()));
    TRY(set.bind(stmt));
    TRY(stmt.run());
  }

  // Payment methods carry their own active flag, so switching the account off or on does the same
  // to its methods in the same transaction. When the request leaves is_active out, they are not
  // touched.
  if (d.is_active) {
    TRY(db::execute(conn,
                    "UPDATE payment_methods SET is_active = ?1, updated_at = " + std::string{db::kNowSql} +
                        " WHERE tenant_id = ?2 AND account_id = ?3 AND deleted_at IS NULL",
                    *d.is_active, ctx.tenant_id, account_id));
  }
  return {};
}

// The existence check and the changes run under one guard, so the account found is the one
// changed. A failed lookup gets the same answer as a missing or deleted account.
Result<Account> update_account(Database db, std::string tenant_id, std::string user_id, std::string account_id,
                               UpdateAccountData data, AuthSessionState auth) {
  TRY(check_fees(data));

  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, "", {"accounts"}));
  const auto found =
      db::has_row(conn, "SELECT id FROM accounts WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL", account_id,
                  ctx.tenant_id);
  if (!found || !*found) return fail(std::string{kAccountNotFound});
  TRY(db::in_transaction(conn, [&] { return apply_account_update(conn, ctx, account_id, data); }));
  return query_account_by_id(conn, ctx.tenant_id, account_id);
}

// The in and out totals of the listed postings, in list order.
struct LedgerTotals {
  std::int64_t total_in = 0;
  std::int64_t total_out = 0;
  Result<void> operator()(const db::Statement& posting) {
    // Columns 3 and 4 are direction and amount in get_account_ledger's SELECT; changing that
    // column order means changing these numbers.
    const auto direction = posting.text(3);
    const auto amount = posting.i64(4);
    if (!direction || !amount) return {};  // an unreadable posting is left out of the list
    // A direction other than "in" or "out" adds to neither total. A refused sum is returned as an
    // error to whatever is writing the rows.
    if (*direction == "in")
      total_in = TRY(money::add(total_in, *amount));
    else if (*direction == "out")
      total_out = TRY(money::add(total_out, *amount));
    return {};
  }
  std::optional<std::int64_t> computed(std::size_t) const { return std::nullopt; }
};

// The screen asks for a month of a busy till (~15,000 rows), an unbounded ledger is hundreds of
// thousands: postings are written into the answer as they are read, the totals after them.
Result<Streamed<AccountLedger>> get_account_ledger(Database db, std::string tenant_id, std::string account_id,
                                                   std::optional<std::string> date_from,
                                                   std::optional<std::string> date_to) {
  // Checked before the lock is taken, since the dates go into text comparisons below.
  TRY(check_date_range(date_from, date_to));
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  // Read under the same lock as the postings, so the account shown and its ledger belong together.
  auto account =
      query_one<Account>(conn, std::string{kAccountSelect} + " WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
                         account_id, tenant_id);
  if (!account) return fail(std::string{kAccountNotFound});

  std::string sql =
      "SELECT id, created_at, transaction_type, direction, amount, balance_before, balance_after, reference_type, "
      "reference_id, description FROM account_transactions WHERE account_id = ?1 AND tenant_id = ?2";
  // Numbering starts at 3 because ?1 and ?2 are the account and the tenant. A from date such as
  // 2024-03-01 is a prefix of that day's stamps and sorts before them, so the first day counts in
  // full; the same text as an upper bound would lose the last day, hence the time added to it.
  db::Filters f{3};
  f.add_text(" AND created_at >= ?", date_from);
  // The stored stamps carry milliseconds: ".mmm" sorts before "Z", so the whole last second counts.
  f.add_text(" AND created_at <= ?", date_to, date_to.value_or("") + "T23:59:59Z");
  auto stmt = TRY(conn.prepare(sql + f.sql() + " ORDER BY created_at ASC"));
  TRY(stmt.bind_all(account_id, tenant_id));
  TRY(f.bind(stmt));

  // The count over the account's index range alone (the tenant's rows are a part of it), so the text
  // is reserved once instead of doubling through copies of itself. An unreadable count reserves nothing.
  std::size_t expected = 0;
  // The filter text keeps its numbers from ?3 up, so this query uses ?1 and skips ?2. Errors here
  // are not returned, because the count only sizes the text and the answer is right without it.
  if (auto count = conn.prepare("SELECT count(*) FROM account_transactions WHERE account_id = ?1" + f.sql()); count) {
    if (count->bind(1, account_id) && f.bind(*count) && count->step().value_or(false))
      expected = static_cast<std::size_t>(std::max<std::int64_t>(count->i64(0).value_or(0), 0));
  }
  // Takes over the guard and the statement, so the lock lasts as long as the stream does. The
  // count has to come before this line, since it still works through the guarded connection.
  RowStream<LedgerEntry, LedgerTotals> postings{std::move(guard), std::move(stmt), expected};
  // The callable owns the account and the postings because it runs after this function has
  // returned; capturing locals by reference would leave it with dead objects.
  return Streamed<AccountLedger>{
      [account = std::move(*account), postings = std::move(postings)](JsonWriter& w) -> Result<void> {
        w.punct('{');
        w.key("account");
        write_value(w, account);
        w.punct(',');
        w.key("transactions");
        // The totals exist only once the last posting has been written, which is why they follow
        // the list. The keys written by hand here must stay in step with the AccountLedger record.
        const LedgerTotals totals = TRY(postings.write(w));
        w.punct(',');
        w.key("total_in");
        w.integer(totals.total_in);
        w.punct(',');
        w.key("total_out");
        w.integer(totals.total_out);
        w.punct('}');
        return {};
      }};
}

// ---- transfers ----------------------------------------------------------------------------------

Result<std::optional<std::string>> load_account_bank_provider(db::Connection& conn, std::string_view tenant_id,
                                                              std::string_view account_id) {
  // Every failure of the lookup becomes this text, and compute_transfer_fee then replaces it with
  // one naming the source or the destination.
  const std::string not_found = "Account not found";
  auto value = db::query_one<std::optional<std::string>>(
      conn, "SELECT bank_provider FROM accounts WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL", account_id,
      tenant_id);
  if (!value) return fail(not_found);
  return db::trimmed_or_null(*value);
}

// The fee rule shared by the preview and the transfer. The preview counts an unreadable fee as 0;
// the transfer refuses with the database text rather than move money for free.
Result<TransferFeePreview> compute_transfer_fee(db::Connection& conn, std::string_view tenant_id,
                                                std::string_view from_id, std::string_view to_id, std::int64_t amount,
                                                bool strict) {
  // Both accounts are looked up before any fee is read, so a missing one is an error in the
  // preview as well as in the transfer.
  auto from = load_account_bank_provider(conn, tenant_id, from_id);
  if (!from) return fail("Source account not found");
  auto to = load_account_bank_provider(conn, tenant_id, to_id);
  if (!to) return fail("Destination account not found");
  // Both providers must be present and equal. Two cash accounts without a provider therefore count
  // as external, not as a match of two nulls.
  const bool internal = *from && *to && **from == **to;

  TransferFeePreview out{.fee = 0, .net_amount = amount, .fee_type = internal ? "internal" : "external"};
  // The fee comes from the source account in both cases; the destination's own fees play no part.
  auto fee =
      db::query_one<std::int64_t>(conn,
                                  internal ? "SELECT internal_fee FROM accounts WHERE id = ?1 AND tenant_id = ?2"
                                           : "SELECT external_fee FROM accounts WHERE id = ?1 AND tenant_id = ?2",
                                  from_id, tenant_id);
  if (!fee) {
    if (strict) return fail(std::move(fee.error()));
  } else {
    out.fee = *fee < 0 ? 0 : *fee;  // a stored negative fee would pay the source for transferring
  }
  return out;
}

// Passes strict as false, and does not look at balances: a fee is shown even when the source could
// not afford the transfer.
Result<TransferFeePreview> get_transfer_fee_preview(Database db, std::string tenant_id, std::string from_id,
                                                    std::string to_id, std::int64_t amount) {
  auto guard = TRY(db.lock());
  return compute_transfer_fee(*guard, tenant_id, from_id, to_id, amount, false);
}

struct TransferPlan {
  // The text members are views into strings held by manual_transfer, so a plan must not outlive
  // that call.
  std::string_view from_id;
  std::string_view to_id;
  std::int64_t amount;
  std::int64_t fee;
  // Amount plus fee, already checked by money::add, and what leaves the source in total.
  std::int64_t total;
  // Both balances are those read before the first posting; they are not refreshed between the
  // legs.
  std::int64_t source_balance;
  std::int64_t destination_balance;
  std::string_view description;
};

// One of the two legs that move the amount itself: an adjustment under the transfer's description.
struct TransferLeg {
  std::string_view id;
  std::string_view account_id;
  std::string_view direction;
  // The balance of this leg's own account, not of the source in general.
  std::int64_t balance_before;
  std::string_view reference_id;
};

// Shares everything the two legs have in common, so they can differ only in id, account,
// direction, starting balance and reference. Both change the stored balance through
// BalanceUpdate::relative.
Posting leg_posting(const SessionContext& ctx, const TransferPlan& t, const TransferLeg& leg) {
  return Posting{.id = leg.id,
                 .tenant_id = ctx.tenant_id,
                 .account_id = leg.account_id,
                 .transaction_type = "adjustment",
                 .direction = leg.direction,
                 .amount = t.amount,
                 .balance_before = leg.balance_before,
                 .reference_type = "transfer",
                 .reference_id = leg.reference_id,
                 .description = t.description,
                 .created_by = ctx.user_id,
                 .update = BalanceUpdate::relative};
}

// The out posting carries the fee posting's id (C); the in and fee postings carry the out posting's
// id (A). C is made even without a fee so every transfer links the same way.
Result<void> post_account_transfer(db::Connection& conn, const SessionContext& ctx, const TransferPlan& t) {
  // All three ids are made up front because the first posting already refers to the third. With a
  // balance of 50000, an amount of 10000 and a fee of 250, the out leg records 10000 but takes
  // 10250 from the source, the in leg adds 10000 to the destination, and the fee posting records
  // 250 on a balance of 40000, leaving 39750.
  const std::string a = new_uuid_v4();
  const std::string b = new_uuid_v4();
  const std::string c = new_uuid_v4();
  Posting out = leg_posting(
      ctx, t,
      {.id = a, .account_id = t.from_id, .direction = "out", .balance_before = t.source_balance, .reference_id = c});
  out.relative_sum = t.total;  // the source pays the fee too
  TRY(post_account_entry(conn, out));
  TRY(post_account_entry(conn, leg_posting(ctx, t,
                                           {.id = b,
                                            .account_id = t.to_id,
                                            .direction = "in",
                                            .balance_before = t.destination_balance,
                                            .reference_id = a})));
  if (t.fee > 0) {
    // Uses BalanceUpdate::none because the out leg has already taken the fee through relative_sum;
    // a relative update here would charge it twice.
    TRY(post_account_entry(conn, Posting{.id = c,
                                         .tenant_id = ctx.tenant_id,
                                         .account_id = t.from_id,
                                         .transaction_type = "transfer_fee",
                                         .direction = "out",
                                         .amount = t.fee,
                                         .balance_before = t.source_balance - t.amount,  // checked: total fits
                                         .reference_type = "transfer",
                                         .reference_id = a,
                                         .description = "رسوم تحويل",
                                         .created_by = ctx.user_id,
                                         .update = BalanceUpdate::none}));
  }
  return {};
}

// Works out the fee and checks both balances under the writer lock, and opens the transaction only
// when nothing is left to refuse. Holding the guard throughout keeps the balances read here valid
// for the postings that use them.
Result<std::string> manual_transfer(Database db, std::string tenant_id, std::string user_id, TransferData data,
                                    AuthSessionState auth) {
  TRY(require_positive_amount(data.amount));
  if (data.from_account_id == data.to_account_id) return fail("لا يمكن التحويل لنفس الحساب");
  TRY(money::check_stored(data.amount));

  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, "", {"accounts"}));
  // Strict is true here, so an unreadable fee stops the transfer.
  const auto preview =
      TRY(compute_transfer_fee(conn, ctx.tenant_id, data.from_account_id, data.to_account_id, data.amount, true));
  const std::int64_t fee = preview.fee;
  const std::int64_t total = TRY(money::add(data.amount, fee));
  const std::int64_t s =
      TRY(read_active_account_balance(conn, ctx.tenant_id, data.from_account_id, "حساب المصدر غير موجود أو غير نشط"));
  // The source must cover the amount and the fee: with 10000 and 250 a balance of 10250 passes and
  // ends at zero, while 10249 is refused.
  if (s < total) return fail("الرصيد غير كافٍ (المطلوب: " + money::format(total) + " رسوم: " + money::format(fee) + ")");
  const std::int64_t d =
      TRY(read_active_account_balance(conn, ctx.tenant_id, data.to_account_id, "حساب الوجهة غير موجود أو غير نشط"));
  // Only the check matters, so the sum is dropped: a destination balance that would grow too large
  // is refused before anything is written.
  TRY(money::add(d, data.amount));
  const std::string description = data.notes.value_or("تحويل داخلي");
  {
    // The postings take effect only with the commit, so an error in any of them leaves neither
    // account changed.
    auto tx = TRY(db::Transaction::begin(conn));
    TRY(post_account_transfer(conn, ctx,
                              TransferPlan{.from_id = data.from_account_id,
                                           .to_id = data.to_account_id,
                                           .amount = data.amount,
                                           .fee = fee,
                                           .total = total,
                                           .source_balance = s,
                                           .destination_balance = d,
                                           .description = description}));
    // Queued inside the transaction: one commit instead of three on the till's hot path, and the
    // refresh request cannot be lost once the money has moved. Its failure still only warns.
    after_change(conn, {.command = "manual_transfer",
                        .tenant = ctx.tenant_id,
                        .outbox = "account_transfer_recorded",
                        .log_target = kLogTarget});
    TRY(tx.commit());
  }
  return std::string{"تم التحويل بنجاح"};
}

}  // namespace

// Arguments are listed in the parameter order of each function, with db() and auth_session()
// supplying the parameters that have no request key. The ledger's two dates are the only optional
// keys at this level; optional fields inside a "data" record are handled by the record.
void register_account_commands(Registry& r) {
  r.add("get_all_accounts", get_all_accounts, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"));
  r.add("get_accounts_summary", get_accounts_summary, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"));
  r.add("create_account", create_account, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        arg<std::string>("userId"), arg<AccountData>("data"), auth_session());
  r.add("update_account", update_account, db(), arg<std::string>("tenantId"), arg<std::string>("userId"),
        arg<std::string>("accountId"), arg<UpdateAccountData>("data"), auth_session());
  r.add("get_account_ledger", get_account_ledger, db(), arg<std::string>("tenantId"), arg<std::string>("accountId"),
        opt<std::string>("dateFrom"), opt<std::string>("dateTo"));
  r.add("get_transfer_fee_preview", get_transfer_fee_preview, db(), arg<std::string>("tenantId"),
        arg<std::string>("fromAccountId"), arg<std::string>("toAccountId"), arg<std::int64_t>("amount"));
  r.add("manual_transfer", manual_transfer, db(), arg<std::string>("tenantId"), arg<std::string>("userId"),
        arg<TransferData>("data"), auth_session());
}

}  // namespace vz::cmd
