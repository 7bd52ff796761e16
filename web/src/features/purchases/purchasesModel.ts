// The figures and checks of the purchase screens, kept apart from the components so they can be
// tested on their own.
import type { TableSort } from '../../components/DataTable';
import type { BadgeVariant } from '../../components/StatusBadge';
import type { PurchaseCreateData, PurchaseInvoiceSummary } from '../../lib/commands.gen';
import { sortRows } from '../../lib/sorting';

// ---- the list -------------------------------------------------------------------------------------

export type InvoiceSortColumn = 'invoice_number' | 'invoice_date' | 'supplier_name' | 'total' | 'status';
export type InvoiceSort = TableSort<InvoiceSortColumn>;
export { PAGE_SIZE } from '../../lib/paging';

export function sortInvoices(rows: readonly PurchaseInvoiceSummary[], sort: InvoiceSort): PurchaseInvoiceSummary[] {
  return sortRows(rows, sort, (r, c) => r[c]);
}

// The search box narrows the loaded rows by supplier name or invoice number, case folded.
export function searchInvoices(rows: readonly PurchaseInvoiceSummary[], text: string): PurchaseInvoiceSummary[] {
  const q = text.toLowerCase();
  if (q === '') return [...rows];
  return rows.filter((r) => r.supplier_name.toLowerCase().includes(q) || r.invoice_number.toLowerCase().includes(q));
}

export { pageView, type PageView } from '../../lib/paging';

const STATUS: Record<string, [string, BadgeVariant]> = {
  draft: ['purchases.statusDraft', 'neutral'],
  confirmed: ['purchases.statusConfirmed', 'success'],
  cancelled: ['purchases.statusCancelled', 'danger'],
};
// The list's short payment words and the detail's longer ones.
const LIST_PAYMENT: Record<string, [string, BadgeVariant]> = {
  unpaid: ['purchases.payUnpaid', 'warning'],
  partial: ['purchases.payPartial', 'neutral'],
  paid: ['purchases.payPaid', 'success'],
};
const DETAIL_PAYMENT: Record<string, [string, BadgeVariant]> = {
  unpaid: ['purchases.payStatusUnpaid', 'warning'],
  partial: ['purchases.payStatusPartial', 'neutral'],
  paid: ['purchases.payStatusPaid', 'success'],
};

export type Badge = { key: string; variant: BadgeVariant } | null;
const badge = (table: Record<string, [string, BadgeVariant]>, value: string): Badge =>
  table[value] ? { key: table[value][0], variant: table[value][1] } : null;
export const statusBadge = (status: string) => badge(STATUS, status);
export const listPaymentBadge = (status: string) => badge(LIST_PAYMENT, status);
export const detailPaymentBadge = (status: string) => badge(DETAIL_PAYMENT, status);

// A bank account pays by transfer, any other (or none) in cash.
export const methodLabel = (method: string | null | undefined) => (method === 'bank_transfer' ? 'purchases.methodBank' : 'purchases.methodCash');

// ---- the draft form --------------------------------------------------------------------------------

export interface DraftLine {
  key: number;
  product_id: string;
  product_name: string;
  batch_number: string;
  expiry_date: string;
  quantity: number;
  cost_price: number;
  sell_price: number;
}

let lineCounter = 0;
export function newLine(fill: Partial<Omit<DraftLine, 'key'>> = {}): DraftLine {
  return { key: ++lineCounter, product_id: '', product_name: '', batch_number: '', expiry_date: '', quantity: 1, cost_price: 0, sell_price: 0, ...fill };
}

export interface DraftTotals {
  subtotal: number;
  afterDiscount: number;
  tax: number;
  grandTotal: number;
}

// Amounts in minor units, the rate in percent. A discount above the subtotal leaves nothing to tax.
export function draftTotals(lines: readonly DraftLine[], discount: number, taxRate: number): DraftTotals {
  const subtotal = lines.reduce((s, l) => s + l.quantity * l.cost_price, 0);
  const afterDiscount = Math.max(0, subtotal - discount);
  const tax = Math.round((afterDiscount * taxRate) / 100);
  return { subtotal, afterDiscount, tax, grandTotal: afterDiscount + tax };
}

export interface LineCheck {
  // Every failing line's key.
  bad: Set<number>;
  // The first failing line's message key and its 1-based row number.
  first: { key: string; n: number } | null;
}

// Each line fails on its first broken rule; batch and expiry wait for the confirmation.
export function checkLines(lines: readonly DraftLine[]): LineCheck {
  const bad = new Set<number>();
  let first: LineCheck['first'] = null;
  lines.forEach((l, i) => {
    const key = !l.product_id
      ? 'purchases.draftRowNoProduct'
      : l.quantity <= 0
        ? 'purchases.draftRowNoQty'
        : l.cost_price <= 0
          ? 'purchases.draftRowNoCost'
          : l.sell_price <= 0
            ? 'purchases.draftRowNoSell'
            : null;
    if (!key) return;
    bad.add(l.key);
    first ??= { key, n: i + 1 };
  });
  return { bad, first };
}

export function draftRecord(f: {
  supplierId: string;
  date: string;
  notes: string;
  discount: number;
  tax: number;
  lines: readonly DraftLine[];
}): PurchaseCreateData {
  const data: PurchaseCreateData = {
    supplier_id: f.supplierId,
    invoice_date: f.date,
    discount: f.discount,
    tax_amount: f.tax,
    items: f.lines.map((l) => ({
      product_id: l.product_id,
      batch_number: l.batch_number || null,
      expiry_date: l.expiry_date || null,
      quantity: l.quantity,
      unit_cost: l.cost_price,
      sale_price: l.sell_price,
    })),
  };
  if (f.notes) data.notes = f.notes;
  return data;
}

// The headings an invoice line shows after its product, in the draft form and on the detail alike.
export const LINE_HEADINGS = [
  'purchases.batchNumber',
  'purchases.expiryDate',
  'purchases.qty',
  'purchases.costPrice',
  'purchases.sellPrice',
  'purchases.lineTotal',
] as const;

// Where a confirmed delivery goes unless changed: the branch's shelf, the place sales take from,
// never simply the first location by name (that was the fridge); the first one when there is no shelf.
export function defaultReceiveLocation<L extends { id: string; location_type: string }>(locations: readonly L[]): string {
  return (locations.find((l) => l.location_type === 'shelf') ?? locations[0])?.id ?? '';
}
