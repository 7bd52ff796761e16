// Money accounts: the branch lists and totals, opening and changing accounts, the ledger view and
// manual transfers with their flat fees. Every balance movement goes through post_account_entry.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/guard.h"
#include "commands/ledger.h"
#include "commands/modules.h"
#include "core/log.h"
#include "core/money.h"
#include "core/random.h"
#include "core/text.h"
#include "db/writers.h"

namespace vz::cmd {
namespace {

constexpr const char* kLogTarget = "accounts";
// A SQL expression pasted into the statement text, not a bound value, so SQLite evaluates it when
// the UPDATE runs. It gives UTC with milliseconds, such as 2024-05-01T09:30:00.125Z.
constexpr std::string_view kNow = "strftime('%Y-%m-%dT%H:%M:%fZ','now')";
constexpr std::string_view kAccountNotFound = "الحساب غير موجود";
constexpr std::string_view kNegativeAmount = "المبلغ لا يمكن أن يكون سالباً";
constexpr std::string_view kNegativeFee = "الرسوم لا يمكن أن تكون سالبة";
// Starts with a space because list_accounts appends it straight after the WHERE clause. Default
// accounts come first, then bank before cash, then by name.
constexpr std::string_view kListOrder = " ORDER BY is_default DESC, account_type ASC, name ASC";

// Input of create_account, where a missing opening balance or fee counts as 0, a missing
// is_default as false, and an empty bank_provider or phone_label is stored as NULL.
struct AccountData {
  std::string name;
  std::optional<std::string> name_ar;
  std::string account_type;
  std::optional<std::int64_t> opening_balance;
  std::optional<bool> is_default;
  std::optional<std::string> bank_provider;
  std::optional<std::int64_t> internal_fee;
  std::optional<std::int64_t> external_fee;
  std::optional<std::string> phone_label;
};
VZ_RECORD(AccountData, field("name", &AccountData::name), field("name_ar", &AccountData::name_ar),
          field("account_type", &AccountData::account_type), field("opening_balance", &AccountData::opening_balance),
          field("is_default", &AccountData::is_default), field("bank_provider", &AccountData::bank_provider),
          field("internal_fee", &AccountData::internal_fee), field("external_fee", &AccountData::external_fee),
          field("phone_label", &AccountData::phone_label))

struct UpdateAccountData {
  // An absent field leaves its column as it is, which is why even the name is optional here. The
  // account type and the balance have no field, so an update cannot change them.
  std::optional<std::string> name;
  std::optional<std::string> name_ar;
  std::optional<bool> is_active;
  std::optional<bool> is_default;
  std::optional<std::string> bank_provider;
  std::optional<std::int64_t> internal_fee;
  std::optional<std::int64_t> external_fee;
  std::optional<std::string> phone_label;
};
VZ_RECORD(UpdateAccountData, field("name", &UpdateAccountData::name), field("name_ar", &UpdateAccountData::name_ar),
          field("is_active", &UpdateAccountData::is_active), field("is_default", &UpdateAccountData::is_default),
          field("bank_provider", &UpdateAccountData::bank_provider),
          field("internal_fee", &UpdateAccountData::internal_fee),
          field("external_fee", &UpdateAccountData::external_fee),
          field("phone_label", &UpdateAccountData::phone_label))

struct AccountsSummary {
  std::int64_t total_cash = 0;
  std::int64_t total_bank = 0;
  std::int64_t total_assets = 0;
  std::vector<Account> accounts;
};
VZ_RECORD(AccountsSummary, field("total_cash", &AccountsSummary::total_cash),
          field("total_bank", &AccountsSummary::total_bank), field("total_assets", &AccountsSummary::total_assets),
          field("accounts", &AccountsSummary::accounts))

struct LedgerEntry {
  std::string id;
  std::string created_at;
  std::string transaction_type;
  std::string direction;
  std::int64_t amount = 0;
  std::int64_t balance_before = 0;
  std::int64_t balance_after = 0;
  std::optional<std::string> reference_type;
  std::optional<std::string> reference_id;
  std::optional<std::string> description;
};
// ledger_row_json reads column 0 into the first field listed here, column 1 into the second and so
// on, so this order must match the SELECT list in get_account_ledger. Moving one without the other
// puts values under the wrong keys or makes rows unreadable.
VZ_RECORD(LedgerEntry, field("id", &LedgerEntry::id), field("created_at", &LedgerEntry::created_at),
          field("transaction_type", &LedgerEntry::transaction_type), field("direction", &LedgerEntry::direction),
          field("amount", &LedgerEntry::amount), field("balance_before", &LedgerEntry::balance_before),
          field("balance_after", &LedgerEntry::balance_after), field("reference_type", &LedgerEntry::reference_type),
          field("reference_id", &LedgerEntry::reference_id), field("description", &LedgerEntry::description))

struct TransferData {
  std::string from_account_id;
  std::string to_account_id;
  std::int64_t amount = 0;
  std::optional<std::string> notes;
};
VZ_RECORD(TransferData, field("from_account_id", &TransferData::from_account_id),
          field("to_account_id", &TransferData::to_account_id), field("amount", &TransferData::amount),
          field("notes", &TransferData::notes))

struct TransferFeePreview {
  std::int64_t fee = 0;
  // Equal to the amount asked for, because the fee is charged to the source on top of it. For 1000
  // with a fee of 5, this stays 1000 and the source pays 1005.
  std::int64_t net_amount = 0;
  std::string fee_type;
};
VZ_RECORD(TransferFeePreview, field("fee", &TransferFeePreview::fee),
          field("net_amount", &TransferFeePreview::net_amount), field("fee_type", &TransferFeePreview::fee_type))

std::optional<std::string> non_empty(const std::optional<std::string>& s) {
  // Only a zero-length string becomes nullopt; a string of spaces passes through unchanged.
  if (s && s->empty()) return std::nullopt;
  return s;
}

// The session and the "accounts" right, both as the signed-in user.
Result<SessionContext> require_account_writer(db::Connection& conn, const AuthSessionState& auth,
                                              std::string_view tenant_id, std::string_view user_id,
                                              std::string_view branch_id) {
  // The session comes first because the permission lookup uses the user id it returns, not the
  // user_id argument. Callers go on with the returned ctx, so their writes carry the session's
  // tenant and user.
  auto ctx = TRY(require_session(auth, tenant_id, user_id, branch_id));
  TRY(require_permission(conn, ctx.user_id, "accounts"));
  return ctx;
}

// filter is pasted into the SQL as it stands, so it must be a constant fragment that is empty or
// begins with a space, as both callers pass. Values from outside go through the bound ?1 and ?2.
Result<std::vector<Account>> list_accounts(const Database& db, const std::string& tenant_id,
                                           const std::string& branch_id, std::string_view filter) {
  auto guard = TRY(db.lock());
  auto stmt = TRY((*guard).prepare(std::string{kAccountSelect} +
                                   " WHERE tenant_id = ?1 AND branch_id = ?2 AND deleted_at IS NULL" +
                                   std::string{filter} + std::string{kListOrder}));
  TRY(stmt.bind_all(tenant_id, branch_id));
  return collect_rows<Account>(stmt);
}

Result<std::vector<Account>> get_all_accounts(Database db, std::string tenant_id, std::string branch_id) {
  // The empty filter keeps inactive accounts in the list, unlike the summary.
  return list_accounts(db, tenant_id, branch_id, "");
}

Result<AccountsSummary> get_accounts_summary(Database db, std::string tenant_id, std::string branch_id) {
  AccountsSummary out;
  out.accounts = TRY(list_accounts(db, tenant_id, branch_id, " AND is_active = 1"));
  // Only cash and bank accounts are added up; a row of another type would be listed but not
  // counted. With cash balances of 300 and 200 and a bank balance of 1000, the totals are 500,
  // 1000 and 1500. A sum that money::add refuses fails the whole summary.
  for (const auto& a : out.accounts) {
    if (a.account_type == "cash") out.total_cash = TRY(money::add(out.total_cash, a.current_balance));
    else if (a.account_type == "bank") out.total_bank = TRY(money::add(out.total_bank, a.current_balance));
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
  // Cleared before the INSERT so that the new account ends up as the branch's one default cash
  // account. A default bank account clears no flag. The caller's transaction ties both steps
  // together, so a failed insert does not leave the branch without its old default.
  if (is_default && d.account_type == "cash") {
    auto stmt = TRY(conn.prepare("UPDATE accounts SET is_default = 0, updated_at = " + std::string{kNow} +
                                 " WHERE tenant_id = ?1 AND branch_id = ?2 AND account_type = 'cash' AND "
                                 "is_default = 1"));
    TRY(stmt.bind_all(ctx.tenant_id, branch_id));
    TRY(stmt.run());
  }
  {
    // is_active is the literal 1 between ?8 and ?9. bind_all takes its values by position, so a
    // new column needs its place in the column list, the numbering and the bind call alike.
    auto stmt = TRY(conn.prepare(
        "INSERT INTO accounts (id, tenant_id, branch_id, name, name_ar, account_type, current_balance, "
        "is_default, is_active, bank_provider, internal_fee, external_fee, phone_label) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9, ?10, ?11, ?12)"));
    TRY(stmt.bind_all(id, ctx.tenant_id, branch_id, d.name, d.name_ar, d.account_type, opening, is_default,
                      non_empty(d.bank_provider), d.internal_fee.value_or(0), d.external_fee.value_or(0),
                      phone_label));
    TRY(stmt.run());
  }
  // The INSERT has already put the opening amount into current_balance, hence BalanceUpdate::none:
  // applying it again would count the money twice. An opening of 500 gives a balance of 500 and
  // one "in" entry that starts from 0. An opening of 0 writes no entry.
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
  if (d.account_type == "bank") {
    // One space between name and label, whatever spaces either carries at its ends.
    const std::string method_name{
        trim(std::string{trim(d.name)} + " " + std::string{trim(phone_label.value_or(""))})};
    // For the name "Main " and the label " 010 " the method is called "Main 010". Without a label
    // the joining space is left at the end and the outer trim removes it. account_id is the link
    // through which apply_account_update later switches the method on or off.
    auto stmt = TRY(conn.prepare(
        "INSERT INTO payment_methods (id, tenant_id, name, name_ar, method_type, account_id, is_active) "
        "VALUES (?1, ?2, ?3, ?4, 'bank_transfer', ?5, 1)"));
    TRY(stmt.bind_all(new_uuid_v4(), ctx.tenant_id, method_name, d.name_ar, id));
    TRY(stmt.run());
  }
  return {};
}

// Input is checked before the lock is taken, so a bad request does not wait for the database. The
// refresh request is queued only after the commit: if that fails, the account stays, the log gets
// a warning and the caller still receives the new row.
Result<Account> create_account(Database db, std::string tenant_id, std::string branch_id, std::string user_id,
                               AccountData data, AuthSessionState auth) {
  // Only this check uses the trimmed name; the accounts row stores the name as it was sent.
  if (trim(data.name).empty()) return fail("اسم الحساب مطلوب");
  if (data.account_type != "cash" && data.account_type != "bank") return fail("نوع الحساب غير صالح");
  // A negative opening balance has no posting to explain it; a negative fee would create money.
  if (data.opening_balance.value_or(0) < 0) return fail(std::string{kNegativeAmount});
  if (data.internal_fee.value_or(0) < 0 || data.external_fee.value_or(0) < 0) return fail(std::string{kNegativeFee});

  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  const auto ctx = TRY(require_account_writer(conn, auth, tenant_id, user_id, branch_id));
  const std::string id = new_uuid_v4();
  {
    auto tx = TRY(db::Transaction::begin(conn));
    TRY(insert_new_account(conn, ctx, branch_id, id, data));
    TRY(tx.commit());
  }
  if (auto r = db::enqueue_owner_refresh(conn, ctx.tenant_id, "account_created"); !r)
    log::after_change_warning(kLogTarget, "cloud sync enqueue failed", "create_account", r.error());
  return query_account_by_id(conn, ctx.tenant_id, id);
}

// The changes of update_account after the existence check, all inside one transaction.
Result<void> apply_account_update(db::Connection& conn, const SessionContext& ctx, const std::string& account_id,
                                  const UpdateAccountData& d) {
  // Making an account the default needs the old default cleared first. Setting is_default to false
  // skips this block: the flag is simply written below and no other account takes its place.
  if (d.is_default.value_or(false)) {
    // The branch has to come from the stored row, because update_account receives none.
    auto read = TRY(conn.prepare("SELECT account_type, branch_id FROM accounts WHERE id = ?1 AND tenant_id = ?2"));
    TRY(read.bind_all(account_id, ctx.tenant_id));
    if (!TRY(read.step())) return fail(std::string{db::kNoRows});
    const std::string type = TRY(read.text(0));
    const std::string branch = TRY(read.text(1));
    // The till refunds from each branch's default cash account, so only this branch's flag moves.
    if (type == "cash") {
      // If account 1 is the default and account 2 is to replace it, this clears account 1 and the
      // main UPDATE then sets account 2. The condition on ?3 keeps the statement off the account
      // being updated.
      auto clear = TRY(conn.prepare("UPDATE accounts SET is_default = 0, updated_at = " + std::string{kNow} +
                                    " WHERE tenant_id = ?1 AND branch_id = ?2 AND account_type = 'cash' AND "
                                    "is_default = 1 AND id != ?3"));
      TRY(clear.bind_all(ctx.tenant_id, branch, account_id));
      TRY(clear.run());
    }
  }

  // Assignments in the record's field order, numbered parameters; column names from this fixed list.
  std::string sql = "UPDATE accounts SET updated_at = " + std::string{kNow};
  // updated_at opens the SET list, so each later column can begin with a comma, and an update
  // without fields is still valid SQL. With only name and is_active given, the text ends in ",
  // name = ?1, is_active = ?2 WHERE id = ?3 AND tenant_id = ?4".
  int n = 0;
  std::vector<std::function<Result<void>(db::Statement&)>> binds;
  // Adds the column text and its binding together, so that number and value cannot drift apart.
  // The lambda copies index and value because the bindings run later, once the whole statement is
  // prepared.
  auto assign = [&](std::string_view column, auto value) {
    const int index = ++n;
    sql += ", " + std::string{column} + " = ?" + std::to_string(index);
    binds.push_back([index, value](db::Statement& s) { return s.bind(index, value); });
  };
  if (d.name) assign("name", *d.name);
  if (d.name_ar) assign("name_ar", *d.name_ar);
  if (d.is_active) assign("is_active", *d.is_active);
  if (d.is_default) assign("is_default", *d.is_default);
  // An empty string writes NULL here, while an absent field skips the column. name_ar above has no
  // such step: an empty one is stored as an empty string.
  if (d.bank_provider) assign("bank_provider", non_empty(d.bank_provider));
  if (d.internal_fee) assign("internal_fee", *d.internal_fee);
  if (d.external_fee) assign("external_fee", *d.external_fee);
  if (d.phone_label) assign("phone_label", non_empty(d.phone_label));
  sql += " WHERE id = ?" + std::to_string(n + 1) + " AND tenant_id = ?" + std::to_string(n + 2);
  {
    auto stmt = TRY(conn.prepare(sql));
    for (auto& bind : binds) TRY(bind(stmt));
    TRY(stmt.bind(n + 1, account_id));
    TRY(stmt.bind(n + 2, ctx.tenant_id));
    TRY(stmt.run());
  }

  // The payment methods follow the account's active flag in the same transaction, so a
  // switched-off account does not keep an active method. For an account without methods the UPDATE
  // matches no row, which is not an error.
  if (d.is_active) {
    auto stmt = TRY(conn.prepare("UPDATE payment_methods SET is_active = ?1, updated_at = " + std::string{kNow} +
                                 " WHERE tenant_id = ?2 AND account_id = ?3 AND deleted_at IS NULL"));
    TRY(stmt.bind_all(*d.is_active, ctx.tenant_id, account_id));
    TRY(stmt.run());
  }
  return {};
}

// The existence check, the changes and the final read run under one lock. The command carries no
// branch, so require_account_writer gets an empty one.
Result<Account> update_account(Database db, std::string tenant_id, std::string user_id, std::string account_id,
                               UpdateAccountData data, AuthSessionState auth) {
  if (data.internal_fee.value_or(0) < 0 || data.external_fee.value_or(0) < 0) return fail(std::string{kNegativeFee});

  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  const auto ctx = TRY(require_account_writer(conn, auth, tenant_id, user_id, ""));
  {
    // A database error gives the same "not found" text as a missing or soft-deleted row. The block
    // also ends the statement's life before the transaction begins.
    auto check = conn.prepare("SELECT id FROM accounts WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL");
    if (!check || !check->bind_all(account_id, ctx.tenant_id)) return fail(std::string{kAccountNotFound});
    auto found = check->step();
    if (!found || !*found) return fail(std::string{kAccountNotFound});
  }
  {
    auto tx = TRY(db::Transaction::begin(conn));
    TRY(apply_account_update(conn, ctx, account_id, data));
    TRY(tx.commit());
  }
  return query_account_by_id(conn, ctx.tenant_id, account_id);
}

// One posting as a JSON object in LedgerEntry's key order, or the read error of its first bad column.
// The screen asks for a month of a busy till (~15,000 rows), so rows go straight into the answer.
Result<Json> ledger_row_json(const db::Statement& s) {
  // The field list comes from VZ_RECORD, so a field added to the record is picked up here, but the
  // SELECT must gain the matching column.
  constexpr auto desc = describe_record<LedgerEntry>();
  Json row = Json::object();
  auto& members = row.get_ref<Json::object_t&>();
  members.reserve(desc.size);
  Result<void> status;
  int col = 0;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              using M = std::remove_cvref_t<decltype(std::declval<LedgerEntry&>().*(f.member))>;
              // col advances for each field even after a failure, and the comma fold runs from
              // left to right, which ties each field to its column. After the first failed read
              // the remaining fields return at once, so that first error is the one reported.
              const int c = col++;
              if (!status) return;
              M value{};
              status = read_column(s, c, value);
              if (!status) return;
              // An empty optional still adds its key, with null, so a complete row has the same
              // keys whatever its values.
              if constexpr (is_optional<M>::value)
                members.emplace_back(std::string{f.name}, value ? Json(std::move(*value)) : Json(nullptr));
              else
                members.emplace_back(std::string{f.name}, Json(std::move(value)));
            }(),
            ...);
      },
      desc.fields);
  if (!status) return fail(std::move(status.error()));
  return row;
}

// Reads the account first, where every failure gives the same not-found text, then lists and
// totals its entries in one pass. Failing to prepare or bind the entries query is an error, while
// trouble during the reading only shortens the list.
Result<Json> get_account_ledger(Database db, std::string tenant_id, std::string account_id,
                                std::optional<std::string> date_from, std::optional<std::string> date_to) {
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  Account account;
  {
    auto stmt = conn.prepare(std::string{kAccountSelect} + " WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL");
    if (!stmt || !stmt->bind_all(account_id, tenant_id)) return fail(std::string{kAccountNotFound});
    auto found = stmt->step();
    if (!found || !*found) return fail(std::string{kAccountNotFound});
    auto read = map_account_row(*stmt);
    if (!read) return fail(std::string{kAccountNotFound});
    account = std::move(*read);
  }

  // ?1 and ?2 are the account and the tenant, so the date filters start at ?3. Each value is
  // pushed before its number is taken: with both dates they become ?3 and ?4, and with date_to
  // alone it is ?3.
  std::string sql =
      "SELECT id, created_at, transaction_type, direction, amount, balance_before, balance_after, reference_type, "
      "reference_id, description FROM account_transactions WHERE account_id = ?1 AND tenant_id = ?2";
  std::vector<std::string> params;
  // The comparison is on text. A bare day such as 2024-05-01 is a prefix of the stamps of that day
  // and sorts before them, so the first day is included. An empty string means no limit, like an
  // absent date.
  if (date_from && !date_from->empty()) {
    params.push_back(*date_from);
    sql += " AND created_at >= ?" + std::to_string(params.size() + 2);
  }
  if (date_to && !date_to->empty()) {
    // The stored stamps carry milliseconds: ".mmm" sorts before "Z", so the whole last second counts.
    params.push_back(*date_to + "T23:59:59Z");
    sql += " AND created_at <= ?" + std::to_string(params.size() + 2);
  }
  sql += " ORDER BY created_at ASC";
  auto stmt = TRY(conn.prepare(sql));
  TRY(stmt.bind_all(account_id, tenant_id));
  for (std::size_t i = 0; i < params.size(); ++i) TRY(stmt.bind(static_cast<int>(i) + 3, params[i]));

  Json rows = Json::array();
  auto& list = rows.get_ref<Json::array_t&>();
  // The totals cover only the rows that reach the list, so with a date filter they describe the
  // period, not the account's balance. A transfer fee is an "out" entry of its own and adds to
  // total_out.
  std::int64_t total_in = 0, total_out = 0;
  for (;;) {
    auto more = stmt.step();
    if (!more || !*more) break;  // a failing step ends the list with the rows read so far
    auto row = ledger_row_json(stmt);
    if (!row) continue;  // an unreadable row is left out
    // This reference points into row, so the totals must be updated before row is moved into the
    // list. A total that money::add refuses ends the command with an error, unlike an unreadable
    // row.
    const auto& direction = row->at("direction").get_ref<const std::string&>();
    const std::int64_t amount = row->at("amount").get<std::int64_t>();
    if (direction == "in") total_in = TRY(money::add(total_in, amount));
    else if (direction == "out") total_out = TRY(money::add(total_out, amount));
    list.push_back(std::move(*row));
  }
  // Room for all four keys first: growing an object copies its members, the whole list included.
  Json out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  members.reserve(4);
  members.emplace_back("account", to_json(account));
  members.emplace_back("transactions", std::move(rows));
  members.emplace_back("total_in", total_in);
  members.emplace_back("total_out", total_out);
  return out;
}

// ---- transfers ----------------------------------------------------------------------------------

Result<std::optional<std::string>> load_account_bank_provider(db::Connection& conn, std::string_view tenant_id,
                                                              std::string_view account_id) {
  // There are three outcomes: an error when the account is missing, deleted or unreadable, an
  // empty optional when the provider is NULL or blank, and otherwise the trimmed provider.
  // compute_transfer_fee replaces the error text with one that names the side.
  const std::string not_found = "Account not found";
  auto stmt = conn.prepare("SELECT bank_provider FROM accounts WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL");
  if (!stmt || !stmt->bind_all(account_id, tenant_id)) return fail(not_found);
  auto found = stmt->step();
  if (!found || !*found) return fail(not_found);
  auto value = stmt->opt_text(0);
  if (!value) return fail(not_found);
  if (!*value) return std::optional<std::string>{};
  const std::string_view trimmed = trim(**value);
  if (trimmed.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::string{trimmed}};
}

// The fee rule shared by the preview and the transfer. The preview counts an unreadable fee as 0;
// the transfer refuses with the database text rather than move money for free.
Result<TransferFeePreview> compute_transfer_fee(db::Connection& conn, std::string_view tenant_id,
                                                std::string_view from_id, std::string_view to_id,
                                                std::int64_t amount, bool strict) {
  auto from = load_account_bank_provider(conn, tenant_id, from_id);
  if (!from) return fail("Source account not found");
  auto to = load_account_bank_provider(conn, tenant_id, to_id);
  if (!to) return fail("Destination account not found");
  // Internal needs a provider on both sides and equal text, letter case included. Two accounts
  // without a provider therefore count as external, not as a match.
  const bool internal = *from && *to && **from == **to;

  TransferFeePreview out{.fee = 0, .net_amount = amount, .fee_type = internal ? "internal" : "external"};
  // The fee comes from the source account alone and does not depend on the amount. With an
  // internal_fee of 2 and an external_fee of 5, a transfer between different providers costs 5
  // whether 100 or 10000 is sent.
  auto read_fee = [&]() -> Result<std::int64_t> {
    auto stmt = TRY(conn.prepare(internal ? "SELECT internal_fee FROM accounts WHERE id = ?1 AND tenant_id = ?2"
                                          : "SELECT external_fee FROM accounts WHERE id = ?1 AND tenant_id = ?2"));
    TRY(stmt.bind_all(from_id, tenant_id));
    if (!TRY(stmt.step())) return fail(std::string{db::kNoRows});
    return stmt.i64(0);
  };
  auto fee = read_fee();
  if (!fee) {
    if (strict) return fail(std::move(fee.error()));
  } else {
    out.fee = *fee < 0 ? 0 : *fee;  // a stored negative fee would pay the source for transferring
  }
  return out;
}

Result<TransferFeePreview> get_transfer_fee_preview(Database db, std::string tenant_id, std::string from_id,
                                                    std::string to_id, std::int64_t amount) {
  auto guard = TRY(db.lock());
  // Neither the active flag nor the balance is looked at here, so a preview can succeed where
  // manual_transfer later refuses.
  return compute_transfer_fee(*guard, tenant_id, from_id, to_id, amount, false);
}

// Balance of a live, active account of the tenant, or the given refusal.
Result<std::int64_t> read_transfer_balance(db::Connection& conn, std::string_view tenant_id,
                                           std::string_view account_id, std::string_view refusal) {
  // This is where switched-off accounts are kept out of transfers; the provider and fee queries do
  // not test is_active. Each failure gives the caller's refusal text, which tells the user which
  // side it was.
  auto stmt = conn.prepare(
      "SELECT current_balance FROM accounts WHERE id = ?1 AND tenant_id = ?2 AND is_active = 1 AND deleted_at IS NULL");
  if (!stmt || !stmt->bind_all(account_id, tenant_id)) return fail(std::string{refusal});
  auto found = stmt->step();
  if (!found || !*found) return fail(std::string{refusal});
  auto balance = stmt->i64(0);
  if (!balance) return fail(std::string{refusal});
  return *balance;
}

// The figures of one transfer, settled before the transaction starts. The string views borrow from
// manual_transfer's data and description, which must outlive the posting. total is amount plus
// fee, and both balances are those before the transfer.
struct TransferPlan {
  std::string_view from_id;
  std::string_view to_id;
  std::int64_t amount;
  std::int64_t fee;
  std::int64_t total;
  std::int64_t source_balance;
  std::int64_t destination_balance;
  std::string_view description;
};

// The out posting carries the fee posting's id (C); the in and fee postings carry the out posting's
// id (A). C is made even without a fee so every transfer links the same way.
Result<void> post_account_transfer(db::Connection& conn, const SessionContext& ctx, const TransferPlan& t) {
  const std::string a = new_uuid_v4();
  const std::string b = new_uuid_v4();
  const std::string c = new_uuid_v4();
  // The whole charge leaves the source with this entry: amount records, say, 1000, while
  // relative_sum carries the total of 1005. From a balance of 5000 the account ends at 3995.
  TRY(post_account_entry(conn, Posting{.id = a,
                                       .tenant_id = ctx.tenant_id,
                                       .account_id = t.from_id,
                                       .transaction_type = "adjustment",
                                       .direction = "out",
                                       .amount = t.amount,
                                       .balance_before = t.source_balance,
                                       .reference_type = "transfer",
                                       .reference_id = c,
                                       .description = t.description,
                                       .created_by = ctx.user_id,
                                       .update = BalanceUpdate::relative,
                                       .relative_sum = t.total}));
  // The destination is credited with the amount alone, so a balance of 200 becomes 1200 when 1000
  // is sent.
  TRY(post_account_entry(conn, Posting{.id = b,
                                       .tenant_id = ctx.tenant_id,
                                       .account_id = t.to_id,
                                       .transaction_type = "adjustment",
                                       .direction = "in",
                                       .amount = t.amount,
                                       .balance_before = t.destination_balance,
                                       .reference_type = "transfer",
                                       .reference_id = a,
                                       .description = t.description,
                                       .created_by = ctx.user_id,
                                       .update = BalanceUpdate::relative}));
  // Continues the source's running balance: 5000 less the 1000 of the out entry gives a
  // balance_before of 4000 for the fee of 5. The out entry has already taken the fee from the
  // account, hence BalanceUpdate::none.
  if (t.fee > 0) {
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

// Nothing is written until the amount, the session, the fee and both balances have been checked.
// The guard is held to the end, so the balances read here are the ones the postings start from.
Result<std::string> manual_transfer(Database db, std::string tenant_id, std::string user_id, TransferData data,
                                    AuthSessionState auth) {
  // A negative amount could pass the balance check and would move money the wrong way.
  if (data.amount <= 0) return fail("المبلغ يجب أن يكون أكبر من صفر");
  if (data.from_account_id == data.to_account_id) return fail("لا يمكن التحويل لنفس الحساب");

  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  const auto ctx = TRY(require_account_writer(conn, auth, tenant_id, user_id, ""));
  const auto preview =
      TRY(compute_transfer_fee(conn, ctx.tenant_id, data.from_account_id, data.to_account_id, data.amount, true));
  const std::int64_t fee = preview.fee;
  const std::int64_t total = TRY(money::add(data.amount, fee));
  const std::int64_t s =
      TRY(read_transfer_balance(conn, ctx.tenant_id, data.from_account_id, "حساب المصدر غير موجود أو غير نشط"));
  // The source must cover the fee too: with a balance of 1000, sending 1000 at a fee of 5 needs
  // 1005 and is refused. Passing this check also means the subtraction for the fee entry cannot go
  // negative.
  if (s < total)
    return fail("الرصيد غير كافٍ (المطلوب: " + money::format(total) + " رسوم: " + money::format(fee) + ")");
  const std::int64_t d =
      TRY(read_transfer_balance(conn, ctx.tenant_id, data.to_account_id, "حساب الوجهة غير موجود أو غير نشط"));
  // The sum itself is not used; the line makes a destination balance that would overflow fail
  // before the transaction opens.
  TRY(money::add(d, data.amount));
  // Only absent notes get the default text; an empty string is kept. The out and in entries share
  // this description, while the fee entry has its own.
  const std::string description = data.notes.value_or("تحويل داخلي");
  {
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
    if (auto r = db::enqueue_owner_refresh(conn, ctx.tenant_id, "account_transfer_recorded"); !r)
      log::after_change_warning(kLogTarget, "cloud sync enqueue failed", "manual_transfer", r.error());
    TRY(tx.commit());
  }
  return std::string{"تم التحويل بنجاح"};
}

}  // namespace

// The binders after each function fill its parameters by position, so they must follow the C++
// signature. The quoted argument names are the keys the caller sends; changing one breaks its
// callers.
void register_account_commands(Registry& r) {
  r.add("get_all_accounts", get_all_accounts, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"));
  r.add("get_accounts_summary", get_accounts_summary, db(), arg<std::string>("tenantId"),
        arg<std::string>("branchId"));
  r.add("create_account", create_account, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        arg<std::string>("userId"), arg<AccountData>("data"), auth_session());
  r.add("update_account", update_account, db(), arg<std::string>("tenantId"), arg<std::string>("userId"),
        arg<std::string>("accountId"), arg<UpdateAccountData>("data"), auth_session());
  // The dates are bound with opt, so a caller may leave out either one and get that side of the
  // period unlimited.
  r.add("get_account_ledger", get_account_ledger, db(), arg<std::string>("tenantId"), arg<std::string>("accountId"),
        opt<std::string>("dateFrom"), opt<std::string>("dateTo"));
  r.add("get_transfer_fee_preview", get_transfer_fee_preview, db(), arg<std::string>("tenantId"),
        arg<std::string>("fromAccountId"), arg<std::string>("toAccountId"), arg<std::int64_t>("amount"));
  r.add("manual_transfer", manual_transfer, db(), arg<std::string>("tenantId"), arg<std::string>("userId"),
        arg<TransferData>("data"), auth_session());
}

}  // namespace vz::cmd
