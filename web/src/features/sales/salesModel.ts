// Figures of the invoice sales screen and of the invoice form.
import type { InvoiceSaleRow } from '../../lib/commands.gen';
import { formatMoney, toMinor } from '../../lib/money';

// Money with the viewer's digit grouping; the digits come from the exact formatter, never from a
// binary fraction.
export function groupedMoney(minor: number, locale?: string): string {
  const [whole, frac] = formatMoney(minor).split('.');
  const negative = whole.startsWith('-');
  const digits = negative ? whole.slice(1) : whole;
  const grouped = new Intl.NumberFormat(locale, { useGrouping: true, maximumFractionDigits: 0 }).format(BigInt(digits));
  const sep = new Intl.NumberFormat(locale).formatToParts(1.5).find((p) => p.type === 'decimal')?.value ?? '.';
  return `${negative ? '-' : ''}${grouped}${sep}${new Intl.NumberFormat(locale, { useGrouping: false, minimumIntegerDigits: 2 }).format(Number(frac))}`;
}

export interface SalesCards {
  invoiced: number;
  collected: number;
  outstanding: number;
  count: number;
  unpaidCount: number;
  rate: string;
}

export function salesCards(rows: InvoiceSaleRow[]): SalesCards {
  const invoiced = rows.reduce((s, r) => s + r.total, 0);
  const collected = rows.reduce((s, r) => s + r.amount_paid, 0);
  return {
    invoiced,
    collected,
    outstanding: rows.reduce((s, r) => s + r.balance_due, 0),
    count: rows.length,
    unpaidCount: rows.filter((r) => r.payment_status !== 'paid').length,
    rate: invoiced === 0 ? '—' : `${Math.round((collected / invoiced) * 100)}%`,
  };
}

const METHOD: Record<string, string> = { cash: 'sales.cash', bank_transfer: 'sales.bankTransfer', credit: 'sales.fullCredit', partial: 'sales.partialPayment' };
const STATUS: Record<string, [string, string]> = { paid: ['sales.paid', 'success'], partial: ['sales.partial', 'warning'], credit: ['sales.credit', 'danger'] };

export function methodText(method: string, t: (k: string) => string): string {
  return METHOD[method] ? t(METHOD[method]) : method.replaceAll('_', ' ');
}

export function statusChip(status: string, t: (k: string) => string): { text: string; tone: string } {
  const s = STATUS[status];
  return s ? { text: t(s[0]), tone: s[1] } : { text: status, tone: 'neutral' };
}

export interface InvoiceLine {
  product_id: string;
  product_name: string;
  batch_id: string;
  batch_number: string | null;
  expiry_date: string | null;
  quantity: number;
  max_qty: number;
  unit_price: number;
  unit_cost: number;
}

export interface InvoiceTotals {
  subtotal: number;
  discount: number;
  net: number;
  vat: number;
  total: number;
  balanceDue: number;
}

// discountMajor and the rate as typed (currency units, percent); everything else in minor units.
export function invoiceTotals(lines: InvoiceLine[], discountMajor: number, vatRate: number, partialPaid: number): InvoiceTotals {
  const subtotal = lines.reduce((s, l) => s + l.quantity * l.unit_price, 0);
  const discount = toMinor(discountMajor) || 0;
  const net = Math.max(0, subtotal - discount);
  const vat = Math.round((net * vatRate) / 100);
  const total = Math.max(0, net + vat);
  return { subtotal, discount, net, vat, total, balanceDue: Math.max(0, total - partialPaid) };
}

// A typed quantity: read as a base-10 integer, 0 or less removes the line, capped at the stock.
export function setLineQty(lines: InvoiceLine[], batchId: string, text: string): InvoiceLine[] {
  const n = Number.parseInt(text, 10);
  const q = Number.isNaN(n) ? 0 : n;
  if (q <= 0) return lines.filter((l) => l.batch_id !== batchId);
  return lines.map((l) => (l.batch_id === batchId ? { ...l, quantity: Math.min(q, l.max_qty) } : l));
}

export function invoicePaid(method: string, total: number, partial: number): number {
  if (method === 'credit') return 0;
  if (method === 'partial') return partial;
  return total;
}

// Western digits in either language, grouped the viewer's way.
export function viewerLocale(lang: string): string {
  return `${lang || 'ar'}-u-nu-latn`;
}
