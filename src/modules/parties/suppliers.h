// Suppliers: the record every supplier read returns, with its purchase figures computed from the
// supplier's confirmed invoices and payments at read time; the single-supplier read; and the
// supplier payment step that both the payment command and purchasing post through.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/sqlite.h"
#include "frame/record.h"
#include "kit/parties.h"

namespace vz::cmd {

// The id, then the contact details, then the rest (the key order of VZ_RECORD below).
struct Supplier : PartyContact {
  std::string id;
  std::optional<std::string> contact_person;
  std::int64_t total_invoices = 0;                // confirmed invoices
  std::int64_t total_purchased = 0;               // their totals
  std::int64_t total_paid = 0;                    // every payment, and what purchase returns credited
  std::int64_t balance_due = 0;                   // purchased minus paid; negative when overpaid
  std::int64_t overdue_amount = 0;                // unpaid remainder of invoices confirmed 30 days ago or more
  std::optional<std::string> last_purchase_date;  // newest confirmed invoice_date
  bool is_active = true;
  std::optional<std::string> notes;
};
VZ_RECORD(Supplier, id, name, name_ar, phone, email, address, contact_person, total_invoices, total_purchased,
          total_paid, balance_due, overdue_amount, last_purchase_date, is_active, notes)

// Which supplier a read means; named fields, so a tenant id and a supplier id cannot swap.
struct SupplierKey {
  std::string_view tenant_id;
  std::string_view supplier_id;
};

// The live supplier of this tenant with its figures (only rows of the supplier's own tenant count).
// The caller holds the Database lock. Failure: "المورد غير موجود: " + the database text, which for a
// missing, soft-deleted or other tenant's supplier is "Query returned no rows".
Result<Supplier> load_supplier(db::Connection& conn, const SupplierKey& key);

// One payment to a supplier, as the payment command and purchasing post it.
struct SupplierPaymentPosting {
  std::string_view tenant_id;
  std::string_view supplier_id;
  std::optional<std::string_view> invoice_id;  // the invoice it settles; absent or "": a payment on account
  std::int64_t amount = 0;                     // above zero, at most money::kMaxStoredAmount
  std::string_view account_id;                 // the paying account; its type decides the stored method
  std::string_view payment_date;
  std::optional<std::string_view> notes;
  std::string_view created_by;  // the session's user id
};

// The supplier payment step, run inside the caller's open transaction on the locked connection; it
// never begins, commits or rolls back, and checks no balance, remainder or supplier (callers do).
// Writes the supplier_payments row (method "bank_transfer" for a bank account, else "cash"; invoice
// NULL without one), posts "supplier_payment" "out" with "دفعة مورد", lowers the account's balance
// by amount and, with an invoice, adds amount to its amount_paid and sets payment_status from the
// new total.
// The account (live, this tenant) is read once for its type and stored balance, and the posting
// starts from that stored balance, so the ledger and the balance cannot disagree.
// Fails, with nothing written: money::kAmountTooLarge for an amount above the stored ceiling or when
// the new balance would leave int64; "الحساب غير موجود" for no such account. Otherwise the database
// text. Returns the new payment id.
Result<std::string> post_supplier_payment(db::Connection& conn, const SupplierPaymentPosting& payment);

}  // namespace vz::cmd
