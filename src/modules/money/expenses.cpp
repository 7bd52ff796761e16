// Expenses paid out of a money account: categories, the three writers (each moving the account's
// balance through the ledger in its own transaction), the list, the summary and the templates.
#include <optional>
#include <string>
#include <vector>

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

// Serves the expense commands: list, create, update, delete and sum expenses, plus the categories
// and templates that go with them. A command that takes a data record checks it before locking; a
// write then goes through lock_writer and uses the tenant and user ids of the returned ctx, not
// the arguments. When money moves, the row change and its ledger postings share one
// db::in_transaction, so the balance and the expense cannot drift apart. After that transaction
// after_change runs, and create and update re-read the row for the answer. Reads take the plain
// database lock. Deleted rows stay in the tables with deleted_at set, and the lists and sums
// filter them out.
constexpr const char* kLogTarget = "expenses";
constexpr std::string_view kExpenseNotFound = "المصروف غير موجود";
constexpr std::string_view kAccountNotFound = "الحساب غير موجود";

struct ExpenseCategory {
  std::string id;
  std::string tenant_id;
  std::string name;
  std::optional<std::string> name_ar;
  std::string color;
  std::optional<std::string> icon;
  bool is_active = true;
};
// Rows are read by position, not by name, so this order has to match the columns of
// kCategorySelect. The same holds for the other records here that are filled from a query.
VZ_RECORD(ExpenseCategory, id, tenant_id, name, name_ar, color, icon, is_active)

struct ExpenseCategoryData {
  std::string name;
  std::optional<std::string> name_ar;
  std::string color;
};
VZ_RECORD(ExpenseCategoryData, name, name_ar, color)

struct ExpenseData {
  std::string description;
  std::int64_t amount = 0;
  std::optional<std::string> category_id;
  std::string payment_method;
  // Required here, while a template may leave its account out: an expense cannot be posted without
  // one.
  std::string account_id;
  std::string expense_date;
  std::optional<std::string> notes;
};
VZ_RECORD(ExpenseData, description, amount, category_id, payment_method, account_id, expense_date, notes)

struct Expense {
  std::string id;
  std::string description;
  std::int64_t amount = 0;
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> category_name_ar;
  std::optional<std::string> category_color;
  std::string payment_method;
  std::string expense_date;
  std::string account_id;
  std::string account_name;
  std::string created_by_name;
  std::string created_at;
  std::optional<std::string> notes;
};
// The order follows the columns of kExpenseSelect, where ec.name lands in category_name and
// u.full_name in created_by_name. A column added to one must be added at the same place in the
// other. The category fields are optional because that table is LEFT JOINed; accounts and users
// are inner joins, so an expense without a matching row there would drop out of the result.
VZ_RECORD(Expense, id, description, amount, category_id, category_name, category_name_ar, category_color,
          payment_method, expense_date, account_id, account_name, created_by_name, created_at, notes)

// The expense select; callers append their WHERE on the aliases e, ec, a, u.
constexpr std::string_view kExpenseSelect =
    "SELECT e.id, e.description, e.amount, e.category_id, ec.name, ec.name_ar, ec.color, e.payment_method, "
    "e.expense_date, e.account_id, a.name, u.full_name, e.created_at, e.notes FROM expenses e "
    "LEFT JOIN expense_categories ec ON e.category_id = ec.id "
    "JOIN accounts a ON e.account_id = a.id "
    "JOIN users u ON e.created_by = u.id";

struct CategoryTotal {
  // None of these is optional: the summary query replaces a missing category, Arabic name or
  // colour before the row is read.
  std::string category_name;
  std::string category_name_ar;
  std::string category_color;
  std::int64_t total = 0;
};
VZ_RECORD(CategoryTotal, category_name, category_name_ar, category_color, total)

struct ExpenseSummary {
  // The three totals ignore the date filter of the request; by_category follows it. The categories
  // therefore need not add up to total.
  std::int64_t total = 0;
  std::int64_t today = 0;
  std::int64_t this_month = 0;
  std::vector<CategoryTotal> by_category;
};
VZ_RECORD(ExpenseSummary, total, today, this_month, by_category)

struct ExpenseTemplate {
  std::string id;
  std::string name;
  std::optional<std::string> name_ar;
  std::optional<std::string> category_id;
  // The category fields come from the join in get_expense_templates and are empty when the
  // template has no category or its category is deleted.
  std::optional<std::string> category_name;
  std::optional<std::string> category_name_ar;
  std::optional<std::string> category_color;
  std::int64_t default_amount = 0;
  std::string payment_method;
  std::optional<std::string> account_id;
  std::int64_t sort_order = 0;
};
VZ_RECORD(ExpenseTemplate, id, name, name_ar, category_id, category_name, category_name_ar, category_color,
          default_amount, payment_method, account_id, sort_order)

struct ExpenseTemplateData {
  std::string name;
  std::optional<std::string> name_ar;
  std::optional<std::string> category_id;
  std::int64_t default_amount = 0;
  std::string payment_method;
  std::optional<std::string> account_id;
};
VZ_RECORD(ExpenseTemplateData, name, name_ar, category_id, default_amount, payment_method, account_id)

Result<void> check_expense_input(const ExpenseData& d) {
  // Trimming serves the test alone. The description is stored as typed, outer spaces included.
  if (trim(d.description).empty()) return fail("وصف المصروف مطلوب");
  TRY(check_date(d.expense_date, kExpenseDateField));
  TRY(check_record_texts(d));
  // The amount has to be settled here, because the later balance test would not stop a negative
  // one: with a balance of 10 and an amount of -50, 10 < -50 is false and the posting would go
  // ahead.
  return check_paid_amount(d.amount);
}

// Tells the user that the cash box holds only balance and that amount cannot be paid from it.
// Callers build it after finding balance < amount, so an amount equal to the balance is still paid
// and leaves zero.
std::string short_of_money(std::int64_t balance, std::int64_t amount) {
  return "صندوق النقدية يحتوي على " + money::format(balance) + " ج.س فقط. لا يمكن صرف " + money::format(amount) +
         " ج.س.";
}

// ---- categories ---------------------------------------------------------------------------------

constexpr std::string_view kCategorySelect =
    "SELECT id, tenant_id, name, name_ar, color, icon, is_active FROM expense_categories";

// Lists the live, active categories of the tenant. SQLite sorts NULL first, so categories without
// an Arabic name come before the others.
Result<std::vector<ExpenseCategory>> get_expense_categories(Database db, std::string tenant_id) {
  auto guard = TRY(db.lock());
  auto stmt = TRY(db::prepare_bound(
      *guard,
      std::string{kCategorySelect} + " WHERE tenant_id = ?1 AND deleted_at IS NULL AND is_active = 1 ORDER BY name_ar",
      tenant_id));
  return collect_rows<ExpenseCategory>(stmt);
}

// Adds a category and answers with the row as stored. There is a single INSERT, so no explicit
// transaction is opened.
Result<ExpenseCategory> create_expense_category(Database db, std::string tenant_id, ExpenseCategoryData data,
                                                AuthSessionState auth) {
  if (trim(data.name).empty()) return fail("اسم الفئة مطلوب");
  TRY(check_record_texts(data));
  // guard holds the writer lock and must stay in scope until the return, so that the INSERT and
  // the read after it see the same state.
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"expenses"}));
  const std::string id = new_uuid_v4();
  TRY(db::with_prefix("فشل إنشاء الفئة: ",
                      db::execute(conn,
                                  "INSERT INTO expense_categories (id, tenant_id, name, name_ar, color) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5)",
                                  id, ctx.tenant_id, data.name, data.name_ar, data.color)));
  // Read back rather than built from data: the INSERT does not name icon and is_active, so their
  // values come from the table.
  return query_one<ExpenseCategory>(conn, std::string{kCategorySelect} + " WHERE id = ?1 AND tenant_id = ?2", id,
                                    ctx.tenant_id);
}

// ---- expense writers ----------------------------------------------------------------------------

struct ExpenseAccount {
  bool is_active = false;
  // Filled from current_balance. create_expense uses it both for the funds test and as the
  // balance_before of the posting.
  std::int64_t balance = 0;
};
VZ_RECORD(ExpenseAccount, is_active, balance)

// The account of data must exist, live, in the tenant and be active.
Result<ExpenseAccount> require_paying_account(db::Connection& conn, std::string_view account_id,
                                              std::string_view tenant_id) {
  auto account = query_one<ExpenseAccount>(
      conn, "SELECT is_active, current_balance FROM accounts WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
      account_id, tenant_id);
  // A failed query ends here as well, so a database error is also reported as an account that was
  // not found.
  if (!account) return fail(std::string{kAccountNotFound});
  if (!account->is_active) return fail("الحساب غير نشط");
  return *account;
}

// Does not filter on deleted_at, so a deleted expense would be returned too. It is reached through
// recorded_expense, right after a create or an update of a live row.
Result<Expense> query_expense_by_id(db::Connection& conn, std::string_view tenant_id, std::string_view expense_id) {
  return query_one<Expense>(conn, std::string{kExpenseSelect} + " WHERE e.id = ?1 AND e.tenant_id = ?2", expense_id,
                            tenant_id);
}

// How an expense's money moves: out of the account as the expense, or back into it as an
// adjustment whose reference type says why.
struct ExpenseMove {
  std::string_view transaction_type;
  std::string_view direction;
  std::string_view reference_type;
};
// A create posts kPaidOut. An update posts kReversed for the old amount, then kPaidOut for the new
// one. A delete posts kDeleted. An expense of 300 changed to 350 and then deleted leaves out 300,
// in 300, out 350, in 350, which nets to zero, and the reference types still tell the edit from
// the deletion.
constexpr ExpenseMove kPaidOut{"expense", "out", "expense"};
constexpr ExpenseMove kReversed{"adjustment", "in", "expense_reversal"};
constexpr ExpenseMove kDeleted{"adjustment", "in", "expense_deletion"};

// Builds one ledger entry for an expense. The amount is passed without a sign change; direction
// says which way it goes. balance must be the account's balance at this moment, read under the
// same lock and after any earlier posting, since it is recorded as balance_before and the update
// mode is absolute. created_by is the user acting now, who on an update or delete may not be the
// one who entered the expense.
Posting expense_posting(const SessionContext& ctx, const ExpenseMove& move, std::string_view account_id,
                        std::string_view expense_id, std::int64_t amount, std::int64_t balance) {
  return Posting{.tenant_id = ctx.tenant_id,
                 .account_id = account_id,
                 .transaction_type = move.transaction_type,
                 .direction = move.direction,
                 .amount = amount,
                 .balance_before = balance,
                 .reference_type = move.reference_type,
                 .reference_id = expense_id,
                 .created_by = ctx.user_id,
                 .update = BalanceUpdate::absolute};
}

// A written expense ends alike: the change recorded, then the expense as the list shows it.
Result<Expense> recorded_expense(db::Connection& conn, const SessionContext& ctx, std::string_view expense_id,
                                 WriterChange change) {
  // Set here so that the create and update callers can leave it out; delete_expense calls
  // after_change itself and sets its own.
  change.log_target = kLogTarget;
  after_change(conn, ctx, change);
  // The re-read picks up the category, account and user names, which the writers do not have at
  // hand.
  return query_expense_by_id(conn, ctx.tenant_id, expense_id);
}

// The row goes in before the balance test, so a row the database refuses reports that refusal even
// when the money is short too.
Result<std::string> insert_expense_with_posting(db::Connection& conn, const SessionContext& ctx,
                                                const std::string& branch_id, const ExpenseData& d,
                                                std::int64_t balance) {
  // Made before the INSERT because the ledger posting refers to the same id.
  const std::string id = new_uuid_v4();
  TRY(db::with_prefix(
      "فشل إنشاء المصروف: ",
      db::execute(conn,
                  "INSERT INTO expenses (id, tenant_id, branch_id, category_id, description, amount, payment_method, "
                  "account_id, expense_date, notes, created_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                  id, ctx.tenant_id, branch_id, d.category_id, d.description, d.amount, d.payment_method, d.account_id,
                  d.expense_date, d.notes, ctx.user_id)));
  // Failing here leaves the new row to the transaction around this call, which must take it back.
  // With a balance of 500 and an amount of 700 the row is inserted, 500 < 700 fails, and neither
  // row nor posting may remain. Calling this outside db::in_transaction would leave an expense
  // that nobody paid for.
  if (balance < d.amount) return fail(short_of_money(balance, d.amount));
  TRY(post_account_entry(conn, expense_posting(ctx, kPaidOut, d.account_id, id, d.amount, balance)));
  return id;
}

// Checks the input, takes the lock, checks the account, then inserts and posts in one transaction.
// The stored creator is ctx.user_id; the user_id argument goes no further than lock_writer.
Result<Expense> create_expense(Database db, std::string tenant_id, std::string branch_id, std::string user_id,
                               ExpenseData data, AuthSessionState auth) {
  TRY(check_expense_input(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, branch_id, {"expenses"}));
  // The balance is read before the transaction starts but under the writer lock, and is passed on
  // as it is. Releasing the lock between the two, or posting to the account in between, would make
  // it stale.
  const auto account = TRY(require_paying_account(conn, data.account_id, ctx.tenant_id));
  const std::string id = TRY(db::in_transaction(
      conn, [&] { return insert_expense_with_posting(conn, ctx, branch_id, data, account.balance); }));
  // Runs after the transaction has succeeded, so a refused expense leaves no audit note and no
  // outbox entry.
  return recorded_expense(conn, ctx, id,
                          {.command = "create_expense",
                           .audit = AuditNote{.action = "create", .entity = "expense", .id = id},
                           .outbox = "expense_created"});
}

// What the expense row says now, as opposed to what the client sends. Reversals use these values,
// so the account gets back exactly the stored amount, and the account credited is the one stored
// on the row.
struct StoredExpense {
  std::int64_t amount = 0;
  std::string account_id;
  std::string branch_id;
  // Kept as a flag instead of a WHERE condition so the callers can answer differently: an update
  // says the expense does not exist, a delete says it is already deleted.
  bool deleted = false;
};
VZ_RECORD(StoredExpense, amount, account_id, branch_id, deleted)

// The tenant's expense row, deleted or not; any failure reads as "not found".
Result<StoredExpense> load_stored_expense(db::Connection& conn, std::string_view tenant_id,
                                          std::string_view expense_id) {
  auto read = query_one<StoredExpense>(
      conn,
      "SELECT amount, account_id, branch_id, deleted_at IS NOT NULL FROM expenses WHERE id = ?1 AND tenant_id = ?2",
      expense_id, tenant_id);
  if (!read) return fail(std::string{kExpenseNotFound});
  return *read;
}

// Puts the old amount back, rewrites the row, then takes the new amount from the (re-read) account:
// only the new account has to be able to pay.
Result<void> repost_updated_expense(db::Connection& conn, const SessionContext& ctx, const StoredExpense& old,
                                    std::string_view expense_id, const ExpenseData& d) {
  // Example within one account: balance 100, old amount 300, new amount 350. b0 is 100 and the
  // reversal brings the account to 400; b1 is then 400, which covers 350, and 50 is left. Testing
  // against b0 would have refused the change, as 100 < 350.
  const std::int64_t b0 = TRY(read_account_balance(conn, ctx.tenant_id, old.account_id));
  TRY(post_account_entry(conn, expense_posting(ctx, kReversed, old.account_id, expense_id, old.amount, b0)));
  // Branch and creator are not in the SET list, so an edit keeps both, whoever makes it.
  TRY(db::execute(conn,
                  "UPDATE expenses SET description = ?1, amount = ?2, category_id = ?3, payment_method = ?4, "
                  "account_id = ?5, expense_date = ?6, notes = ?7, updated_at = " +
                      std::string{db::kNowSql} + " WHERE id = ?8 AND tenant_id = ?9",
                  d.description, d.amount, d.category_id, d.payment_method, d.account_id, d.expense_date, d.notes,
                  expense_id, ctx.tenant_id));
  // Has to come after the reversal: when the old and new account are the same, b0 no longer holds.
  // When they differ, this is the first read of the new account's balance in this function.
  const std::int64_t b1 = TRY(read_account_balance(conn, ctx.tenant_id, d.account_id));
  // The message shows b1, which already includes the returned amount. In the example above a new
  // amount of 450 is refused with 400 as the balance, not 100. The failure must also undo the
  // reversal and the rewritten row, so this function needs the caller's transaction.
  if (b1 < d.amount) return fail(short_of_money(b1, d.amount));
  TRY(post_account_entry(conn, expense_posting(ctx, kPaidOut, d.account_id, expense_id, d.amount, b1)));
  return {};
}

// Replaces the contents of a live expense and moves the money to match. The reversal and new
// payment are posted even when amount and account are unchanged, so editing just the notes also
// adds two ledger entries.
Result<Expense> update_expense(Database db, std::string tenant_id, std::string expense_id, std::string user_id,
                               ExpenseData data, AuthSessionState auth) {
  TRY(check_expense_input(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, "", {"expenses"}));
  // Loaded under the writer lock, so the amount to be reversed cannot change before the
  // transaction runs.
  const auto stored = TRY(load_stored_expense(conn, ctx.tenant_id, expense_id));
  if (stored.deleted) return fail(std::string{kExpenseNotFound});
  // Run for its checks alone; the balance it returns is dropped because the reversal may change
  // it. The account checked is the new one, so an expense can be moved away from an account that
  // has since been deactivated.
  TRY(require_paying_account(conn, data.account_id, ctx.tenant_id));
  TRY(db::in_transaction(conn, [&] { return repost_updated_expense(conn, ctx, stored, expense_id, data); }));
  return recorded_expense(conn, ctx, expense_id,
                          {.command = "update_expense",
                           .audit = AuditNote{.action = "update", .entity = "expense", .id = expense_id},
                           .outbox = "expense_updated"});
}

Result<void> reverse_and_delete_expense(db::Connection& conn, const SessionContext& ctx, const StoredExpense& old,
                                        std::string_view expense_id) {
  // A deactivated account is credited all the same: the money did come out of it.
  const std::int64_t b = TRY(read_account_balance(conn, ctx.tenant_id, old.account_id));
  // Credits the stored amount before the row is marked deleted. Both belong to the caller's
  // transaction: a credit without the mark would let the same expense be deleted, and credited,
  // again.
  TRY(post_account_entry(conn, expense_posting(ctx, kDeleted, old.account_id, expense_id, old.amount, b)));
  // Holds an SQL expression, not a time. The database evaluates it when the statement runs.
  const std::string now{db::kNowSql};
  TRY(db::execute(
      conn, "UPDATE expenses SET deleted_at = " + now + ", updated_at = " + now + " WHERE id = ?1 AND tenant_id = ?2",
      expense_id, ctx.tenant_id));
  return {};
}

// Gives the money back and marks the row deleted; the row itself stays, so the ledger entries that
// refer to it still have a target.
Result<void> delete_expense(Database db, std::string tenant_id, std::string expense_id, std::string user_id,
                            AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, "", {"expenses"}));
  const auto stored = TRY(load_stored_expense(conn, ctx.tenant_id, expense_id));
  // Stops a second delete from crediting the account twice: an expense of 300 deleted two times
  // would otherwise return 600.
  if (stored.deleted) return fail("المصروف محذوف بالفعل");
  TRY(db::in_transaction(conn, [&] { return reverse_and_delete_expense(conn, ctx, stored, expense_id); }));
  // The peer files deletions by branch: name the expense's own, not a placeholder.
  after_change(conn, ctx,
               {.command = "delete_expense",
                .audit = AuditNote{.action = "delete", .entity = "expense", .id = expense_id},
                .outbox = "expense_deleted",
                .deletion = SyncDeletion{.branch_id = stored.branch_id, .table = "expenses", .id = expense_id},
                .log_target = kLogTarget});
  return {};
}

// ---- list and summary ---------------------------------------------------------------------------

Result<std::vector<Expense>> get_expenses(Database db, std::string tenant_id, std::string branch_id,
                                          std::optional<std::string> category_id, std::optional<std::string> date_from,
                                          std::optional<std::string> date_to, std::optional<std::string> search,
                                          std::optional<std::string> payment_method) {
  // Checked before the lock is taken, so a bad range is refused without making other commands
  // wait.
  TRY(check_date_range(date_from, date_to));
  // The fixed WHERE uses ?1 and ?2 for tenant and branch, so the filter parameters are numbered
  // from 3. Adding another fixed parameter means raising this number.
  db::Filters f{3};
  f.add_text(" AND e.category_id = ?", category_id);
  // Both date bounds are inclusive: a range from the 1st to the 31st contains expenses of both
  // days.
  f.add_text(" AND e.expense_date >= ?", date_from);
  f.add_text(" AND e.expense_date <= ?", date_to);
  // The pattern is built even when there is no search, giving "%%"; search itself is passed as
  // well, to say whether the filter applies. A search for "rent" becomes "%rent%" and matches
  // anywhere in the description, and SQLite's LIKE ignores case for ASCII letters by default.
  f.add_text(" AND e.description LIKE ?", search, "%" + search.value_or("") + "%");
  f.add_text(" AND e.payment_method = ?", payment_method);
  auto guard = TRY(db.lock());
  return query_filtered<Expense>(*guard,
                                 std::string{kExpenseSelect} +
                                     " WHERE e.tenant_id = ?1 AND e.branch_id = ?2 AND e.deleted_at IS NULL" + f.sql() +
                                     " ORDER BY e.expense_date DESC, e.created_at DESC",
                                 f, tenant_id, branch_id);
}

// SQLite's SUM stops with this text when a total leaves int64. Rows stored before the ceiling can
// still get there; the user is told the amount is too large, as every other money sum does.
constexpr std::string_view kSumOverflow = "integer overflow";

// Swaps SQLite's overflow text for the money text and passes other errors and values through
// untouched. The comparison is on the whole text, so it must see the error before anything such as
// db::with_prefix adds to it. It is a template because it wraps both a finished sum and the result
// of a statement step.
template <class T>
Result<T> money_sum(Result<T> r) {
  if (!r && r.error() == kSumOverflow) return fail(std::string{money::kAmountTooLarge});
  return r;
}

// SUM over no rows is NULL, which COALESCE turns into 0, so a branch without expenses gets a zero
// and not a read error. extra is pasted into the SQL as it stands: the callers pass fixed text,
// and it cannot hold parameters of its own because just ?1 and ?2 are bound.
Result<std::int64_t> sum_expenses(db::Connection& conn, const std::string& tenant_id, const std::string& branch_id,
                                  std::string_view extra) {
  return money_sum(db::query_one<std::int64_t>(
      conn,
      "SELECT COALESCE(SUM(amount), 0) FROM expenses WHERE tenant_id = ?1 AND branch_id = ?2 AND deleted_at IS NULL" +
          std::string{extra},
      tenant_id, branch_id));
}

// As collect_rows, except that an overflowing group total answers the money text instead of an
// empty list.
Result<std::vector<CategoryTotal>> collect_category_totals(db::Statement& s) {
  std::vector<CategoryTotal> out;
  for (;;) {
    auto more = money_sum(s.step());
    // Compares with the translated text, since money_sum has already replaced SQLite's own.
    if (!more && more.error() == money::kAmountTooLarge) return fail(std::move(more.error()));
    // The end of the rows and any other step error both stop the loop, and the groups read so far
    // are returned.
    if (!more || !*more) break;
    // A row that cannot be read is left out and the loop goes on to the next one.
    if (auto row = read_row<CategoryTotal>(s)) out.push_back(std::move(*row));
  }
  return out;
}

// Runs three sums and one grouped query under a single lock, so no other command holding that lock
// can change the figures halfway through.
Result<ExpenseSummary> get_expense_summary(Database db, std::string tenant_id, std::string branch_id,
                                           std::optional<std::string> date_from, std::optional<std::string> date_to) {
  TRY(check_date_range(date_from, date_to));
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  ExpenseSummary out;
  out.total = TRY(sum_expenses(conn, tenant_id, branch_id, ""));
  // SQLite's date('now') is the UTC day as YYYY-MM-DD text, and expense_date is compared with it
  // as text. The month sum below works the same way with a half-open range: on any day in December
  // it runs from 1 December up to, but not including, 1 January.
  out.today = TRY(sum_expenses(conn, tenant_id, branch_id, " AND expense_date = date('now')"));
  // Bounded above too: an expense dated next month is not this month's.
  out.this_month = TRY(sum_expenses(conn, tenant_id, branch_id,
                                    " AND expense_date >= date('now','start of month') AND expense_date < "
                                    "date('now','start of month','+1 month')"));
  // Numbered from 3 for the same reason as in get_expenses: tenant and branch take ?1 and ?2.
  db::Filters f{3};
  f.add_text(" AND e.expense_date >= ?", date_from);
  f.add_text(" AND e.expense_date <= ?", date_to);
  // Expenses without a category share one NULL group, shown as 'Other' in grey. A category without
  // an Arabic name falls back to its plain name. The join does not test ec.deleted_at, so a
  // deleted category keeps its name and colour here, whereas the template list blanks them. Groups
  // come largest total first.
  auto stmt = TRY(db::prepare_bound(
      conn,
      "SELECT COALESCE(ec.name, 'Other'), COALESCE(ec.name_ar, ec.name, 'بدون فئة'), COALESCE(ec.color, '#9CA3AF'), "
      "SUM(e.amount) FROM expenses e LEFT JOIN expense_categories ec ON e.category_id = ec.id "
      "WHERE e.tenant_id = ?1 AND e.branch_id = ?2 AND e.deleted_at IS NULL" +
          f.sql() + " GROUP BY e.category_id ORDER BY SUM(e.amount) DESC",
      tenant_id, branch_id));
  // prepare_bound has filled ?1 and ?2; the filter values must follow before the first step runs
  // the query.
  TRY(f.bind(stmt));
  out.by_category = TRY(collect_category_totals(stmt));
  return out;
}

// ---- templates ----------------------------------------------------------------------------------

Result<std::vector<ExpenseTemplate>> get_expense_templates(Database db, std::string tenant_id) {
  // Lists the active templates by sort_order, then by name. The deleted_at test on the category
  // sits in the join and not in the WHERE, so a template whose category was deleted is still
  // listed, just without category details.
  auto guard = TRY(db.lock());
  auto stmt = TRY(db::prepare_bound(
      *guard,
      "SELECT et.id, et.name, et.name_ar, et.category_id, ec.name, ec.name_ar, ec.color, et.default_amount, "
      "et.payment_method, et.account_id, et.sort_order FROM expense_templates et "
      "LEFT JOIN expense_categories ec ON et.category_id = ec.id AND ec.deleted_at IS NULL "
      "WHERE et.tenant_id = ?1 AND et.is_active = 1 AND et.deleted_at IS NULL ORDER BY et.sort_order ASC, et.name ASC",
      tenant_id));
  // Unlike the other lists, one unreadable template fails the whole answer.
  std::vector<ExpenseTemplate> out;
  while (TRY(stmt.step())) out.push_back(TRY(read_row<ExpenseTemplate>(stmt)));
  return out;
}

// Stores defaults for later expenses and moves no money, so there is no posting and no
// transaction. The account is not looked up here; an expense made from the template has its
// account checked by create_expense.
Result<ExpenseTemplate> create_expense_template(Database db, std::string tenant_id, ExpenseTemplateData data,
                                                AuthSessionState auth) {
  TRY(check_unsigned_amount(data.default_amount));
  TRY(check_record_texts(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"expenses"}));
  const std::string id = new_uuid_v4();
  TRY(db::execute(conn,
                  "INSERT INTO expense_templates (id, tenant_id, name, name_ar, category_id, default_amount, "
                  "payment_method, account_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                  id, ctx.tenant_id, data.name, data.name_ar, data.category_id, data.default_amount,
                  data.payment_method, data.account_id));
  // Built from the input without reading the row back. The category name and colour are therefore
  // empty even when category_id is set; get_expense_templates supplies them on the next listing.
  return ExpenseTemplate{.id = id,
                         .name = data.name,
                         .name_ar = data.name_ar,
                         .category_id = data.category_id,
                         .category_name = std::nullopt,
                         .category_name_ar = std::nullopt,
                         .category_color = std::nullopt,
                         .default_amount = data.default_amount,
                         .payment_method = data.payment_method,
                         .account_id = data.account_id,
                         .sort_order = 0};
}

// Marks the template deleted, which get_expense_templates filters out. Expenses are not touched.
Result<void> delete_expense_template(Database db, std::string tenant_id, std::string template_id,
                                     AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"expenses"}));
  TRY(db::execute(
      conn,
      "UPDATE expense_templates SET deleted_at = " + std::string{db::kNowSql} + " WHERE id = ?1 AND tenant_id = ?2",
      template_id, ctx.tenant_id));
  return {};
}

}  // namespace

// Binds each command name to its handler. The entries after the handler follow its parameter
// order, and the quoted names are the argument names a client has to send, so reordering a
// handler's parameters or renaming an argument has to be done on both sides. opt marks the
// arguments that may be missing and arrive as std::optional. The commands that write also take
// auth_session(), which lock_writer needs.
void register_expense_commands(Registry& r) {
  r.add("get_expense_categories", get_expense_categories, db(), arg<std::string>("tenantId"));
  r.add("create_expense_category", create_expense_category, db(), arg<std::string>("tenantId"),
        arg<ExpenseCategoryData>("data"), auth_session());
  r.add("create_expense", create_expense, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        arg<std::string>("userId"), arg<ExpenseData>("data"), auth_session());
  r.add("update_expense", update_expense, db(), arg<std::string>("tenantId"), arg<std::string>("expenseId"),
        arg<std::string>("userId"), arg<ExpenseData>("data"), auth_session());
  r.add("delete_expense", delete_expense, db(), arg<std::string>("tenantId"), arg<std::string>("expenseId"),
        arg<std::string>("userId"), auth_session());
  r.add("get_expenses", get_expenses, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        opt<std::string>("categoryId"), opt<std::string>("dateFrom"), opt<std::string>("dateTo"),
        opt<std::string>("search"), opt<std::string>("paymentMethod"));
  r.add("get_expense_summary", get_expense_summary, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        opt<std::string>("dateFrom"), opt<std::string>("dateTo"));
  r.add("get_expense_templates", get_expense_templates, db(), arg<std::string>("tenantId"));
  r.add("create_expense_template", create_expense_template, db(), arg<std::string>("tenantId"),
        arg<ExpenseTemplateData>("data"), auth_session());
  r.add("delete_expense_template", delete_expense_template, db(), arg<std::string>("tenantId"),
        arg<std::string>("templateId"), auth_session());
}

}  // namespace vz::cmd
