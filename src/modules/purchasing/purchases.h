// Purchase invoices: the one record of an invoice with its lines, its readers, and the value rules
// that drafting and confirming share. Drafts, lists and details live in purchases_invoices.cpp; the
// moves of a confirmed invoice (confirm, cancel, delete, back to draft) in purchases.cpp.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/sqlite.h"
#include "frame/frame.h"
#include "kit/refusals.h"

namespace vz::cmd {

struct PurchaseInvoiceItem {
  std::string id;
  std::string product_id;
  std::string product_name;
  std::optional<std::string> batch_number;
  std::optional<std::string> expiry_date;
  std::int64_t quantity = 0;
  std::int64_t unit_cost = 0;
  std::int64_t sale_price = 0;
  std::int64_t subtotal = 0;
};
VZ_RECORD(PurchaseInvoiceItem, id, product_id, product_name, batch_number, expiry_date, quantity, unit_cost, sale_price,
          subtotal)

struct PurchaseInvoiceDetail {
  std::string id;
  std::string invoice_number;
  std::string supplier_id;
  std::string supplier_name;
  std::string invoice_date;
  std::string status;          // "draft", "confirmed", "cancelled"
  std::string payment_status;  // "unpaid", "partial", "paid"
  std::int64_t subtotal = 0;
  std::int64_t discount = 0;
  std::int64_t tax_amount = 0;
  std::int64_t total = 0;
  std::int64_t amount_paid = 0;
  std::optional<std::string> notes;
  std::vector<PurchaseInvoiceItem> items;  // oldest line first
};
VZ_RECORD(PurchaseInvoiceDetail, id, invoice_number, supplier_id, supplier_name, invoice_date, status, payment_status,
          subtotal, discount, tax_amount, total, amount_paid, notes, items)

// The tenant's live invoice with its lines. Any failure of the header read (no row, another tenant's
// or a deleted invoice, an unreadable column) answers kInvoiceNotFound; unreadable lines are left out.
// The caller holds the Database lock.
Result<PurchaseInvoiceDetail> load_purchase_invoice(db::Connection& conn, std::string_view tenant_id,
                                                    std::string_view invoice_id);

// What the moves of an invoice (confirm, cancel, return, instalments, edits) read of it before
// they act: its state, its parties and its figures.
struct PurchaseInvoiceState {
  std::string status;
  std::string payment_status;
  std::string supplier_id;
  std::string branch_id;
  std::int64_t total = 0;
  std::int64_t discount = 0;
  std::int64_t tax_amount = 0;
  std::int64_t amount_paid = 0;
};
VZ_RECORD(PurchaseInvoiceState, status, payment_status, supplier_id, branch_id, total, discount, tax_amount,
          amount_paid)

// The state of the tenant's live invoice; any failure of the read answers kInvoiceNotFound. The caller
// holds the Database lock.
Result<PurchaseInvoiceState> read_invoice_state(db::Connection& conn, std::string_view tenant_id,
                                                std::string_view invoice_id);

// One line of an invoice as the draft form sends it and as it is stored until confirmation.
struct PurchaseItemInput {
  std::string product_id;
  std::optional<std::string> batch_number;
  std::optional<std::string> expiry_date;
  std::int64_t quantity = 0;
  std::int64_t unit_cost = 0;
  std::int64_t sale_price = 0;
};
VZ_RECORD(PurchaseItemInput, product_id, batch_number, expiry_date, quantity, unit_cost, sale_price)

// The invoice's figures from its lines: subtotal = Σ quantity × unit_cost, total = subtotal −
// discount + tax. Refuses a quantity below 1 ("الكمية يجب أن تكون أكبر من صفر"), a negative cost,
// price, discount, tax or total ("المبلغ لا يمكن أن يكون سالباً") and anything beyond the stored
// ceiling (money::kAmountTooLarge).
struct PurchaseTotals {
  std::vector<std::int64_t> line_subtotals;
  std::int64_t subtotal = 0;
  std::int64_t total = 0;
};
Result<PurchaseTotals> purchase_totals(const std::vector<PurchaseItemInput>& lines, std::int64_t discount,
                                       std::int64_t tax_amount);

// Refuses unless the tenant's live, active account holds at least `amount` to pay a supplier with:
// kAccountMissingOrInactive, or the balance refusal naming what it holds and what is asked.
Result<void> require_account_covers(db::Connection& conn, std::string_view tenant_id, std::string_view account_id,
                                    std::int64_t amount);

}  // namespace vz::cmd
