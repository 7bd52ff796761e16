// The pure rules of the supplier payment dialog: the invoices a payment may be tied to, and the
// record the dialog sends.
import type { SupplierInvoiceBrief, SupplierPaymentData } from '../../lib/commands.gen';
import { paymentMethodForAccount } from '../../lib/errors';

export interface PayableInvoice {
  id: string;
  invoice_number: string;
  remaining: number;
}

// Only the profile's recent invoices are offered: older unpaid ones stay payable without a link.
export function payableInvoices(recent: SupplierInvoiceBrief[]): PayableInvoice[] {
  return recent.filter((i) => i.payment_status !== 'paid').map((i) => ({ id: i.id, invoice_number: i.invoice_number, remaining: i.total - i.amount_paid }));
}

export interface PaymentForm {
  amount: number; // minor units
  accountId: string;
  accountType: string | undefined;
  invoiceId: string;
  date: string;
  notes: string;
}

// null when the dialog must refuse without a call (no amount or no account).
export function paymentRecord(f: PaymentForm): SupplierPaymentData | null {
  if (!(f.amount > 0) || !f.accountId) return null;
  const data: SupplierPaymentData = {
    amount: f.amount,
    // The back end stores the account's method anyway; the dialog only shows it.
    payment_method: paymentMethodForAccount({ account_type: f.accountType }),
    account_id: f.accountId,
    payment_date: f.date,
    notes: f.notes,
  };
  // A payment without an invoice carries no invoice_id key at all.
  if (f.invoiceId) data.invoice_id = f.invoiceId;
  return data;
}
