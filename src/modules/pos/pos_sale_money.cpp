// The accounts a sale's payment goes into and a refund or a void comes out of.
#include "modules/pos/pos_sale.h"

#include <optional>
#include <string>

#include "core/money.h"
#include "db/query.h"
#include "kit/ledger.h"

namespace vz::cmd {

namespace {
// Finds the account behind a payment method or a cash session, says whether an account may be
// used, and posts one ledger entry against it. The lookups only read and are bound to the tenant.
// post_sale_money is the single way to the ledger here: it reads the balance, refuses an outflow
// larger than it, then posts, and post_sale_income is that path with the direction fixed to "in".
// None of these functions takes a lock or begins a transaction itself.
struct MethodRow {
  std::optional<std::string> account_id;
  std::optional<std::string> name;
};
VZ_RECORD(MethodRow, account_id, name)
}  // namespace

Result<MethodAccount> resolve_payment_method_account(db::Connection& conn, std::string_view tenant_id,
                                                     std::string_view payment_method_id) {
  auto row = query_one<MethodRow>(conn,
                                  "SELECT account_id, name FROM payment_methods WHERE id = ?1 AND tenant_id = ?2 "
                                  "AND deleted_at IS NULL AND is_active = 1",
                                  payment_method_id, tenant_id);
  // A deleted or inactive method, another tenant's and a failed read all end in this one message.
  if (!row) return fail("طريقة الدفع البنكية المختارة غير موجودة");
  if (!row->account_id || row->account_id->empty())
    return fail("طريقة الدفع البنكية لا تملك حساباً محدداً — يُرجى تعيين حساب بنكي لطريقة الدفع هذه");
  return MethodAccount{std::move(*row->account_id), std::move(row->name)};
}

Result<std::string> session_account_id(db::Connection& conn, std::string_view tenant_id, std::string_view session_id) {
  // Status is not filtered, so a closed session still yields its account.
  return db::query_one<std::string>(conn, "SELECT account_id FROM pos_sessions WHERE id = ?1 AND tenant_id = ?2",
                                    session_id, tenant_id);
}

bool account_usable(db::Connection& conn, std::string_view tenant_id, std::string_view account_id) {
  const auto usable = db::has_row(
      conn, "SELECT 1 FROM accounts WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL AND is_active = 1",
      account_id, tenant_id);
  // A failed query counts as not usable, so callers see false both for an error and for a missing
  // account.
  return usable && *usable;
}

Result<void> post_sale_money(db::Connection& conn, const SaleMoney& m) {
  const std::int64_t balance = TRY(read_account_balance(conn, m.tenant_id, m.account_id));
  // Only outflows are checked, and the exact balance may leave: with 5000 held, 5000 passes and
  // 5001 is refused.
  if (m.direction == "out" && balance < m.amount)
    return fail("صندوق النقدية يحتوي على " + money::format(balance) + " ج.س فقط. لا يمكن إعادة " +
                money::format(m.amount) + " ج.س.");
  // balance_before is the figure read above, so nothing else may post to this account between that
  // read and this call.
  TRY(post_account_entry(conn, Posting{.tenant_id = m.tenant_id,
                                       .account_id = m.account_id,
                                       .transaction_type = m.transaction_type,
                                       .direction = m.direction,
                                       .amount = m.amount,
                                       .balance_before = balance,
                                       .reference_type = m.reference_type,
                                       .reference_id = m.reference_id,
                                       .created_by = m.user_id,
                                       .update = BalanceUpdate::absolute}));
  return {};
}

Result<void> post_sale_income(db::Connection& conn, std::string_view tenant_id, std::string_view account_id,
                              std::int64_t amount, std::string_view sale_id, std::string_view user_id) {
  return post_sale_money(conn, {.tenant_id = tenant_id,
                                .account_id = account_id,
                                .transaction_type = "sale_income",
                                .direction = "in",
                                .amount = amount,
                                .reference_type = "sale",
                                .reference_id = sale_id,
                                .user_id = user_id});
}

}  // namespace vz::cmd
