// The rules the warehouse screen's tabs share, kept apart from the components so
// they can be tested without a page.
import { formatMoney } from '../../lib/money';

import type {
  LowStockProduct,
  PurchaseInvoiceSummary,
  StockBatch,
  StockMovement,
  SupplierReturnCreateData,
  SupplierReturnItemData,
} from '../../lib/commands.gen';

export type { LowStockProduct, RecalledBatch, StockBatch, StockMovement, StorageLocation, SupplierReturn } from '../../lib/commands.gen';

// The eight movement types offered by the filter, in the order the list shows them.
export const MOVEMENT_TYPES = ['receive', 'sell', 'customer_return', 'supplier_return', 'transfer_in', 'transfer_out', 'adjust', 'dispose'] as const;

export type Tone = 'green' | 'blue' | 'yellow' | 'orange' | 'teal' | 'purple' | 'grey' | 'red';

const TYPE_TONES: Record<string, Tone> = {
  receive: 'green',
  sell: 'blue',
  customer_return: 'yellow',
  supplier_return: 'orange',
  transfer_in: 'teal',
  transfer_out: 'purple',
  adjust: 'grey',
  dispose: 'red',
  void_sale: 'yellow',
};

export function movementTone(type: string): Tone {
  return TYPE_TONES[type] ?? 'grey';
}

export function typeWords(type: string): string {
  return type.replace(/_/g, ' ');
}

// The change a movement made, read from the journal's before and after: writers store
// `quantity_change` with their own sign (a supplier return +q, a stock-take adjust its size), so
// the stored value cannot tell a rise from a fall.
export function movementDelta(m: Pick<StockMovement, 'quantity_before' | 'quantity_after'>): { text: string; tone: 'up' | 'down' | 'none' } {
  const d = m.quantity_after - m.quantity_before;
  if (d > 0) return { text: `+${d}`, tone: 'up' };
  if (d < 0) return { text: `-${-d}`, tone: 'down' };
  return { text: '0', tone: 'none' };
}

// A whole count typed in a field, read in base 10 like parseInt: "3abc" is 3, "abc" is NaN.
export function parseCount(text: string): number {
  return Number.parseInt(text.trim(), 10);
}

// The dispose dialog's page-side check; null when the back end may be asked.
export function disposeProblem(text: string, available: number): 'invalidQty' | 'exceedsAvailable' | null {
  const q = parseCount(text);
  if (Number.isNaN(q) || q <= 0) return 'invalidQty';
  if (q > available) return 'exceedsAvailable';
  return null;
}

// The transfer tab's product search: a pause after the last keystroke, then the first hits.
export const SEARCH_DELAY_MS = 300;
export const SEARCH_HITS = 8;

export function productLabel(p: { product_name: string; product_name_ar?: string | null }): string {
  return p.product_name_ar || p.product_name;
}

// The inventory search: the product's name or the batch number contains the text, any case.
export function filterBatches(batches: readonly StockBatch[], search: string): StockBatch[] {
  const q = search.trim().toLowerCase();
  if (!q) return [...batches];
  return batches.filter((b) => b.product_name.toLowerCase().includes(q) || (b.batch_number ?? '').toLowerCase().includes(q));
}

export function batchTotals(batches: readonly StockBatch[]): { count: number; quantity: number } {
  return { count: batches.length, quantity: batches.reduce((s, b) => s + b.quantity_current, 0) };
}

// Money with the viewer's digit grouping and exactly two decimals ("12,345.60"), formatted from
// the exact decimal text so no binary fraction creeps in.
export function groupedMoney(minor: number, locale?: string): string {
  const exact = formatMoney(minor);
  const fmt = new Intl.NumberFormat(locale, { numberingSystem: 'latn', minimumFractionDigits: 2, maximumFractionDigits: 2 });
  return fmt.format(exact as unknown as number);
}

export function reorderSummaryKey(count: number): string {
  return count === 1 ? 'warehouse.reorder.summaryOne' : 'warehouse.reorder.summaryOther';
}

export function returnStatusTone(status: string): 'success' | 'danger' | 'warning' {
  if (status === 'confirmed') return 'success';
  if (status === 'cancelled') return 'danger';
  return 'warning';
}

// What the reorder tab hands to the purchase form.
export interface PurchaseHandOver {
  productId: string;
  productName: string;
  supplierName?: string;
}

export function purchaseHandOver(p: LowStockProduct): PurchaseHandOver {
  const out: PurchaseHandOver = { productId: p.product_id, productName: productLabel(p) };
  if (p.supplier_name) out.supplierName = p.supplier_name;
  return out;
}

// ---- the new supplier-return form ---------------------------------------------------------------

export type ReturnItem = Omit<SupplierReturnItemData, 'reason'>;

// The return as typed: its texts are held as typed, blank included.
export type ReturnForm = Omit<SupplierReturnCreateData, 'reason' | 'notes' | 'items'> & { reason: string; notes: string; items: ReturnItem[] };

export function emptyReturnForm(today: string): ReturnForm {
  return { supplier_id: '', invoice_id: '', return_date: today, reason: '', notes: '', items: [] };
}

// A new supplier or invoice starts the lines afresh: batches belong to one invoice.
export function chooseSupplier(f: ReturnForm, supplierId: string): ReturnForm {
  return { ...f, supplier_id: supplierId, invoice_id: '', items: [] };
}

export function chooseInvoice(f: ReturnForm, invoiceId: string): ReturnForm {
  return { ...f, invoice_id: invoiceId, items: [] };
}

export function toggleBatch(f: ReturnForm, b: StockBatch): ReturnForm {
  if (f.items.some((i) => i.batch_id === b.id)) return { ...f, items: f.items.filter((i) => i.batch_id !== b.id) };
  return { ...f, items: [...f.items, { product_id: b.product_id, batch_id: b.id, quantity: 1, unit_cost: b.unit_cost }] };
}

// The typed return quantity; anything that does not read as a number counts as 1.
export function setItemQuantity(f: ReturnForm, batchId: string, text: string): ReturnForm {
  const q = parseCount(text);
  const quantity = Number.isNaN(q) ? 1 : q;
  return { ...f, items: f.items.map((i) => (i.batch_id === batchId ? { ...i, quantity } : i)) };
}

export function returnTotal(items: readonly ReturnItem[]): number {
  return items.reduce((s, i) => s + i.unit_cost * i.quantity, 0);
}

export function canSaveReturn(f: ReturnForm, saving: boolean): boolean {
  return !saving && f.supplier_id !== '' && f.invoice_id !== '' && f.items.length > 0;
}

// A purchase invoice as the return form offers it.
export type InvoiceChoice = Pick<PurchaseInvoiceSummary, 'id' | 'invoice_number' | 'invoice_date'>;

export function invoiceLabel(i: InvoiceChoice): string {
  return `${i.invoice_number || i.id.slice(0, 8)} — ${(i.invoice_date ?? '').slice(0, 10)}`;
}

// How much of a product a location holds: its batches' current quantities summed.
export function sourceQuantity(batches: readonly Pick<StockBatch, 'product_id' | 'quantity_current'>[], productId: string): number {
  return batches.reduce((sum, b) => (b.product_id === productId ? sum + b.quantity_current : sum), 0);
}
