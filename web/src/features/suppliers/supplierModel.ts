// The pure rules of the suppliers screens: the payment method an account implies, the invoices a
// payment may be tied to, and the record the payment dialog sends.
import type { SupplierInvoiceBrief, SupplierPaymentData } from '../../lib/commands.gen';

// The back end stores the same method for the account, so the dialog only shows it.
export function methodForAccount(accountType: string | undefined): 'bank_transfer' | 'cash' {
  return accountType === 'bank' ? 'bank_transfer' : 'cash';
}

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
    payment_method: methodForAccount(f.accountType),
    account_id: f.accountId,
    payment_date: f.date,
    notes: f.notes,
  };
  // A payment without an invoice carries no invoice_id key at all.
  if (f.invoiceId) data.invoice_id = f.invoiceId;
  return data;
}
