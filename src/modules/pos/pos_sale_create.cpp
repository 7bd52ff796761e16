// The till sale: the cart of the cashier's open session turned into per-batch lines, checked under
// the database lock, and written whole in one transaction (number, lines, stock, customer credit,
// payments with their postings, session totals).
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/money.h"
#include "core/random.h"
#include "core/text.h"
#include "core/time.h"
#include "db/query.h"
#include "frame/modules.h"
#include "frame/rows.h"
#include "kit/after_change.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "kit/numbers.h"
#include "kit/stock.h"
#include "modules/parties/customers.h"
#include "modules/pos/pos_sale.h"
#include "modules/pos/pos_session_detail.h"

namespace vz::cmd {
namespace {

// Request checks that need no database run first, then the connection is locked and the session,
// payment method and customer are checked. The cart becomes a list of per-batch lines, which is
// the state the later steps share: allocation builds it, the batch check fills in the batch costs,
// and the totals, the cost guard and the stock writes read it. Inside one transaction, the totals
// decide the settlement, and the settlement decides what is charged to the customer and what is
// posted to accounts. The order matters, because the cost guard skips lines whose batch cost is
// still zero.
constexpr const char* kLogTarget = "pos_sale_create";

bool is_one_of(std::string_view v, std::initializer_list<std::string_view> set) {
  for (auto s : set)
    if (v == s) return true;
  return false;
}

// An empty string counts as absent, so a blank id sent by the till behaves like one left out.
bool given(const std::optional<std::string>& s) { return s && !s->empty(); }

// Everything the till sent, as the posting needs it.
struct SaleRequest {
  std::string tenant_id;
  std::string branch_id;
  std::string session_id;
  // Filled from the signed-in session rather than the request argument, and reused as the user on
  // stock movements and postings.
  std::string cashier_id;
  std::string payment_method;
  std::optional<std::string> payment_method_id;
  // What the customer handed over, so for cash it may exceed the total. With a split it must equal
  // the sum of the parts.
  std::int64_t amount_paid = 0;
  std::optional<std::string> customer_id;
  std::int64_t discount = 0;  // floored at 0
  // In hundredths of a percent: 1500 means 15%. Absent means no tax.
  std::optional<std::int64_t> tax_percent;
  std::optional<std::string> notes;
  // Empty for an ordinary sale; settle takes its split branch as soon as there is one entry.
  std::vector<SalePaymentInput> split;
};

// Refuses negative amounts and ones above the storable ceiling before the lock is taken. An absent
// tax counts as zero. The sign of split amounts is left to create_sale, which refuses zero or
// less.
Result<void> check_input_floors(std::int64_t amount_paid, const std::optional<std::int64_t>& tax_percent,
                                const std::optional<std::vector<SalePaymentInput>>& split) {
  if (amount_paid < 0 || tax_percent.value_or(0) < 0) return fail(std::string{kNegativeAmount});
  TRY(money::check_stored(amount_paid));
  if (split)
    for (const auto& p : *split) TRY(money::check_stored(p.amount));
  return {};
}

// The cart in per-batch lines: a chosen batch is kept with the till's cost, a line without one is
// spread over the batches that expire first, each piece with its batch's cost.
Result<std::vector<CheckedLine>> allocate_cart(db::Connection& conn, std::string_view tenant_id,
                                               const std::vector<SaleItemInput>& items, std::string_view today) {
  std::vector<CheckedLine> lines;
  std::vector<BatchTake> taken;
  for (const auto& item : items) {
    std::string name = product_display_name(conn, item.product_id);
    TRY(check_min_sale_price(conn, tenant_id, item.product_id, item.unit_price, name));
    if (given(item.batch_id)) {
      // The last value, batch_cost, stays 0 until check_batches reads the real one. The till's own
      // cost is what gets stored on the sale line. Stock and expiry of a chosen batch are not
      // checked here.
      lines.push_back({item.product_id, *item.batch_id, name, item.quantity, item.unit_price, item.unit_cost, 0});
      note_taken(taken, *item.batch_id, item.quantity);
      continue;
    }
    const auto pieces = TRY(allocate_batches(conn, tenant_id, item.product_id, item.quantity, today, taken, name));
    for (const auto& p : pieces) {
      // One cart line can become several sale lines, all at the same unit price but each with its
      // own batch's cost.
      lines.push_back({item.product_id, p.batch_id, name, p.quantity, item.unit_price, p.unit_cost, p.unit_cost});
      note_taken(taken, p.batch_id, p.quantity);
    }
  }
  return lines;
}

// A prescription-only product needs a named pharmacist; answers whether any line was one.
Result<bool> prescription_gate(db::Connection& conn, std::string_view tenant_id, const std::vector<CheckedLine>& lines,
                               std::string_view pharmacist) {
  // The result decides whether the pharmacist's name goes into the audit entry. The caller passes
  // the name trimmed, so one made of blanks is refused like an empty one.
  bool any = false;
  for (const auto& l : lines) {
    auto flag = db::query_one<bool>(conn, "SELECT is_prescription FROM products WHERE id = ?1 AND tenant_id = ?2",
                                    l.product_id, tenant_id);
    if (!flag || !*flag) continue;
    if (pharmacist.empty()) return fail("يتطلب وصفة طبية: " + l.product_name + " — يجب تحديد الصيدلاني المسؤول");
    any = true;
  }
  return any;
}

// Applies the sellable-batch rule to chosen and allocated lines alike, and stores each batch's own
// cost for the below-cost guard. It must therefore run before record_sale.
Result<void> check_batches(db::Connection& conn, std::string_view tenant_id, std::vector<CheckedLine>& lines,
                           std::string_view today) {
  // Starts from an empty list: reusing the one from allocate_cart would count every line twice.
  // Two lines of 6 on a batch of 10 pass one by one, but the second is checked as 6 + 6 = 12 and
  // refused.
  std::vector<BatchTake> taken;
  for (auto& l : lines) {
    l.batch_cost = TRY(check_sellable_batch(conn, tenant_id, l.product_id, l.batch_id, l.quantity,
                                            taken_from(taken, l.batch_id), today, l.product_name));
    note_taken(taken, l.batch_id, l.quantity);
  }
  return {};
}

struct Totals {
  std::int64_t subtotal = 0;
  std::int64_t taxable = 0;
  std::int64_t tax = 0;
  std::int64_t total = 0;
};

Result<Totals> compute_totals(const std::vector<CheckedLine>& lines, std::int64_t discount,
                              const std::optional<std::int64_t>& tax_percent) {
  Totals t;
  t.subtotal = TRY(lines_subtotal(lines));
  // A discount larger than the subtotal gives a taxable amount of 0, not a negative one.
  t.taxable = std::max<std::int64_t>(0, t.subtotal - discount);
  // Tax is worked out after the discount, and integer division drops the fraction: 1500 on 2999 is
  // 4498500 / 10000 = 449. The checked multiplication comes first, so an overflow is an error and
  // not a wrong tax.
  if (tax_percent) t.tax = TRY(money::mul(*tax_percent, t.taxable)) / 10000;
  t.total = TRY(money::add(t.taxable, t.tax));
  TRY(money::check_stored(t.total));
  return t;
}

struct Settlement {
  std::int64_t amount_paid = 0;
  // The part of the total charged to the customer's credit; above 0 it makes a customer mandatory.
  std::int64_t unpaid = 0;
  std::int64_t change = 0;
  std::string method;
  std::optional<std::string> method_name;
  std::string status;
  std::vector<SalePaymentInput> entries;  // what is posted, in order
};

// Decides how the total is covered, without writing anything. Example with a split: total 1000,
// cash 300 and transfer 200 must come with an amount paid of 500; 500 stays unpaid, the status is
// "partial", and both parts are posted.
Result<Settlement> settle(db::Connection& conn, const SaleRequest& q, std::int64_t total) {
  Settlement s;
  if (!q.split.empty()) {
    std::int64_t sum = 0;
    for (const auto& p : q.split) sum = TRY(money::add(sum, p.amount));
    if (sum != q.amount_paid) return fail("المبلغ المدفوع لا يطابق تفاصيل الدفع المقسّم");
    if (sum > total) return fail("مجموع الدفعات المقسمة لا يمكن أن يتجاوز الإجمالي");
    s.amount_paid = sum;
    s.unpaid = total - sum;
    s.method = "partial";
    s.entries = q.split;
  } else {
    // "credit" and "partial" sent without a split pay nothing now, so the whole total becomes
    // unpaid.
    const bool pays_now = is_one_of(q.payment_method, {"cash", "bank_transfer"});
    if (pays_now && q.amount_paid < total) return fail("المبلغ المدفوع أقل من الإجمالي");
    // Money handed over on a credit sale would be recorded on the sale but never posted.
    if (!pays_now && q.amount_paid > 0) return fail("استخدم الدفع المقسّم لتسجيل مبلغ مدفوع مع البيع الآجل");
    s.amount_paid = q.amount_paid;
    s.unpaid = std::max<std::int64_t>(0, total - q.amount_paid);
    if (q.payment_method == "cash") s.change = std::max<std::int64_t>(0, q.amount_paid - total);
    s.method = q.payment_method;
    // A transfer without a method id is not refused at this point; post_payment does that when
    // there is an amount to post.
    if (q.payment_method == "bank_transfer" && given(q.payment_method_id)) {
      auto account = TRY(resolve_payment_method_account(conn, q.tenant_id, *q.payment_method_id));
      s.method_name = account.name.value_or("Bank");
    }
    // Posts no more than the total, so change never enters the drawer's figures: 1200 cash on a
    // total of 1000 records 1200 paid and 200 change, but posts 1000. A total of 0 posts no
    // payment at all.
    const std::int64_t posted = std::min(total, q.amount_paid);
    if (pays_now && posted >= 1) s.entries.push_back({q.payment_method, q.payment_method_id, posted});
  }
  // Unpaid is tested first, so a sale with a total of 0 is "paid" even when sent as credit.
  s.status = s.unpaid == 0 ? "paid" : (s.amount_paid != 0 ? "partial" : "credit");
  return s;
}

// One payment row and its posting; answers the cash it put in the drawer.
Result<std::int64_t> post_payment(db::Connection& conn, const SaleRequest& q, std::string_view sale_id,
                                  const SalePaymentInput& p) {
  std::string account_id;
  std::optional<std::string> name;
  if (p.payment_method == "cash") {
    // Cash goes to the drawer account of this session; other payments go to the account behind
    // their payment method.
    account_id = TRY(session_account_id(conn, q.tenant_id, q.session_id));
  } else {
    if (!given(p.payment_method_id)) return fail("يجب اختيار حساب بنكي لعمليات التحويل البنكي");
    auto account = TRY(resolve_payment_method_account(conn, q.tenant_id, *p.payment_method_id));
    account_id = std::move(account.account_id);
    name = std::move(account.name);
  }
  TRY(db::execute(conn,
                  "INSERT INTO sale_payments (id, tenant_id, sale_id, payment_method, payment_method_id, "
                  "payment_method_name, amount) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                  new_uuid_v4(), q.tenant_id, sale_id, p.payment_method, p.payment_method_id, name, p.amount));
  TRY(post_sale_income(conn, q.tenant_id, account_id, p.amount, sale_id, q.cashier_id));
  // A transfer answers 0 because it must not raise the cash expected in the drawer.
  return p.payment_method == "cash" ? p.amount : 0;
}

// Every row of the sale, inside the caller's transaction; answers the new sale's id.
Result<std::string> record_sale(db::Connection& conn, const SaleRequest& q, const std::vector<CheckedLine>& lines) {
  const std::string number = TRY(next_sequence_number(conn, q.tenant_id, "sale_number"));
  const std::string sale_id = new_uuid_v4();
  const Totals t = TRY(compute_totals(lines, q.discount, q.tax_percent));
  // Needs the subtotal before discount, since the discount is spread over the lines as a share of
  // it. A refusal here comes before any row of the sale is inserted.
  TRY(check_not_below_cost(lines, t.subtotal, q.discount));
  const Settlement s = TRY(settle(conn, q, t.total));
  // The sales row goes in before its lines and payments, which carry its id.
  TRY(db::with_prefix(
      "فشل إنشاء عملية البيع: ",
      db::execute(conn,
                  "INSERT INTO sales (id, tenant_id, branch_id, sale_number, sale_type, session_id, cashier_id, "
                  "customer_id, subtotal, discount, tax_amount, total, amount_paid, change_amount, payment_method, "
                  "payment_method_id, payment_method_name, payment_status, notes) VALUES (?1, ?2, ?3, ?4, 'pos', ?5, "
                  "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)",
                  sale_id, q.tenant_id, q.branch_id, number, q.session_id, q.cashier_id, q.customer_id, t.subtotal,
                  q.discount, t.tax, t.total, s.amount_paid, s.change, s.method, q.payment_method_id, s.method_name,
                  s.status, q.notes)));
  const SaleLineWrite w{.tenant_id = q.tenant_id,
                        .branch_id = q.branch_id,
                        .sale_id = sale_id,
                        .user_id = q.cashier_id,
                        .item_error_prefix = "فشل إضافة صنف البيع: "};
  // The decrement checks the quantity again as it writes. A refusal on a later line fails the
  // whole sale, so earlier lines do not stay behind.
  for (const auto& l : lines) TRY(write_sale_line(conn, w, l));
  if (s.unpaid > 0) {
    // create_sale turns an empty customer id into none, so a blank one is refused here too.
    if (!q.customer_id) return fail("يجب اختيار عميل للبيع بالآجل أو الدفع الجزئي");
    TRY(charge_customer_credit(conn, {.tenant_id = q.tenant_id, .customer_id = *q.customer_id}, s.unpaid,
                               "تجاوز حد الائتمان المسموح به: "));
  }
  std::int64_t cash = 0;
  // Entries are posted one after another because each posting starts from the account's balance as
  // the previous one left it.
  for (const auto& p : s.entries) cash += TRY(post_payment(conn, q, sale_id, p));
  // total_sales grows by the full total, credit included, while expected_cash grows by the cash
  // alone: a sale of 1000 with 300 cash and 200 by transfer adds 1000 and 300.
  TRY(db::execute(conn,
                  "UPDATE pos_sessions SET total_sales = total_sales + ?3, sales_count = sales_count + 1, "
                  "expected_cash = expected_cash + ?4, updated_at = " +
                      std::string{db::kNowSql} + " WHERE id = ?1 AND tenant_id = ?2",
                  q.session_id, q.tenant_id, t.total, cash));
  return sale_id;
}

struct SessionState {
  std::string status;
};
VZ_RECORD(SessionState, status)

Result<SaleDetail> create_sale(Database db, std::string tenant_id, std::string branch_id, std::string session_id,
                               std::string cashier_id, std::string payment_method,
                               std::optional<std::string> payment_method_id, std::int64_t amount_paid,
                               std::vector<SaleItemInput> items, std::optional<std::string> customer_id,
                               std::optional<std::int64_t> discount, std::optional<std::int64_t> tax_percent,
                               std::optional<std::string> pharmacist_override_by, std::optional<std::string> notes,
                               std::optional<std::vector<SalePaymentInput>> split_payments, AuthSessionState auth) {
  // From here on the tenant and user come from this context, not from the arguments.
  const auto ctx = TRY(require_session(auth, tenant_id, cashier_id, branch_id));
  TRY(check_cart_items(items));
  TRY(check_input_floors(amount_paid, tax_percent, split_payments));
  TRY(check_text(notes, TextKind::note, text_label_of("notes")));
  TRY(check_text(pharmacist_override_by, TextKind::name, "الصيدلاني المسؤول"));
  // Held until the function returns, so the stock that was checked is the stock that the
  // transaction changes.
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  TRY(require_permission(conn, ctx.user_id, "pos"));
  // Only the signed-in cashier's own open session at this branch takes the sale.
  auto session = query_one<SessionState>(
      conn, "SELECT status FROM pos_sessions WHERE id = ?1 AND tenant_id = ?2 AND cashier_id = ?3 AND branch_id = ?4",
      session_id, ctx.tenant_id, ctx.user_id, branch_id);
  if (!session) return fail(std::string{kSessionNotFound});
  if (session->status != "open") return fail("الجلسة مغلقة");
  if (!is_one_of(payment_method, {"cash", "credit", "partial", "bank_transfer"})) return fail("طريقة الدفع غير صالحة");
  std::vector<SalePaymentInput> split = split_payments.value_or(std::vector<SalePaymentInput>{});
  // Zero and negative parts are refused because settle only compares sums: 1500 and -500 would
  // otherwise pass as 1000.
  for (const auto& p : split)
    if (!is_one_of(p.payment_method, {"cash", "bank_transfer"}) || p.amount <= 0)
      return fail("تفاصيل الدفع المقسّم غير صالحة");
  if (given(customer_id)) TRY(check_sale_customer(conn, ctx.tenant_id, customer_id));
  // Read once, so allocation and the batch check judge expiry by the same day even if midnight
  // (UTC) passes between them.
  const std::string today = utc_today();
  auto lines = TRY(allocate_cart(conn, ctx.tenant_id, items, today));
  const std::string pharmacist{trim(pharmacist_override_by.value_or(""))};
  const bool prescription = TRY(prescription_gate(conn, ctx.tenant_id, lines, pharmacist));
  TRY(check_batches(conn, ctx.tenant_id, lines, today));

  const SaleRequest q{.tenant_id = ctx.tenant_id,
                      .branch_id = branch_id,
                      .session_id = session_id,
                      .cashier_id = ctx.user_id,
                      .payment_method = payment_method,
                      .payment_method_id = payment_method_id,
                      .amount_paid = amount_paid,
                      .customer_id = given(customer_id) ? customer_id : std::nullopt,
                      .discount = std::max<std::int64_t>(0, discount.value_or(0)),
                      .tax_percent = tax_percent,
                      .notes = notes,
                      .split = std::move(split)};
  // Stays empty unless a prescription product was sold, so a pharmacist named without need is not
  // put in the audit entry.
  std::optional<std::string> changes;
  if (prescription) changes = nlohmann::json{{"pharmacist_override_by", pharmacist}}.dump();
  // The audit entry and the owner's refresh request commit with the sale: one sync per sale.
  const std::string sale_id = TRY(db::in_transaction(conn, [&]() -> Result<std::string> {
    std::string id = TRY(record_sale(conn, q, lines));
    after_change(conn, ctx,
                 {.command = "create_sale",
                  .audit = AuditNote{.action = "create", .entity = "sale", .id = id, .changes = changes},
                  .outbox = "sale_created",
                  .log_target = kLogTarget});
    return id;
  }));
  // Reads the sale back after the transaction has ended, with the lock still held.
  return load_sale_detail(conn, ctx.tenant_id, sale_id);
}

}  // namespace

// The arguments are bound by position, so their order must follow create_sale's parameters; the
// quoted names are the keys the caller sends. Swapping two of the same type would still compile.
void register_pos_sale_commands(Registry& r) {
  r.add("create_sale", create_sale, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        arg<std::string>("sessionId"), arg<std::string>("cashierId"), arg<std::string>("paymentMethod"),
        opt<std::string>("paymentMethodId"), arg<std::int64_t>("amountPaid"), arg<std::vector<SaleItemInput>>("items"),
        opt<std::string>("customerId"), opt<std::int64_t>("discount"), opt<std::int64_t>("taxPercent"),
        opt<std::string>("pharmacistOverrideBy"), opt<std::string>("notes"),
        opt<std::vector<SalePaymentInput>>("splitPayments"), auth_session());
}

}  // namespace vz::cmd
