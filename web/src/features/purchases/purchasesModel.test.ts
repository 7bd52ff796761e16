import { describe, expect, it } from 'vitest';

import type { PurchaseInvoiceSummary } from '../../lib/commands.gen';
import { nextSort } from '../../lib/sorting';
import { checkLines, defaultReceiveLocation, draftTotals, newLine, pageView, searchInvoices, sortInvoices, type InvoiceSort } from './purchasesModel';

const line = (quantity: number, cost: number) => newLine({ product_id: 'p', quantity, cost_price: cost, sell_price: 1 });

describe('draft totals', () => {
  it.each([
    // 1005 after discount at 15 % is 150.75, which rounds to 151.
    { lines: [line(1, 1105)], discount: 100, rate: 15, expect: { subtotal: 1105, afterDiscount: 1005, tax: 151, grandTotal: 1156 } },
    // A discount above the subtotal leaves nothing, and no negative tax.
    { lines: [line(2, 300)], discount: 1000, rate: 15, expect: { subtotal: 600, afterDiscount: 0, tax: 0, grandTotal: 0 } },
    { lines: [line(3, 250), line(2, 1000)], discount: 0, rate: 0, expect: { subtotal: 2750, afterDiscount: 2750, tax: 0, grandTotal: 2750 } },
  ])('$expect.subtotal − $discount at $rate %', ({ lines, discount, rate, expect: e }) => {
    expect(draftTotals(lines, discount, rate)).toEqual(e);
  });
});

describe('line check', () => {
  it('marks every failing line and names the first, each by its first broken rule', () => {
    const lines = [line(1, 100), newLine({ cost_price: 0 }), line(1, 0), newLine(), newLine({ product_id: 'p', cost_price: 5 })];
    const r = checkLines(lines);
    expect([...r.bad]).toEqual([lines[1].key, lines[2].key, lines[3].key, lines[4].key]);
    // Line 2 has neither product nor price: the product is reported.
    expect(r.first).toEqual({ key: 'purchases.draftRowNoProduct', n: 2 });
    expect(checkLines([line(1, 0)]).first?.key).toBe('purchases.draftRowNoCost');
    expect(checkLines([newLine({ product_id: 'p', cost_price: 5 })]).first?.key).toBe('purchases.draftRowNoSell');
    expect(checkLines([line(1, 100)])).toEqual({ bad: new Set(), first: null });
  });
});

const row = (invoice_number: string, supplier_name: string, total: number): PurchaseInvoiceSummary => ({
  id: invoice_number,
  invoice_number,
  supplier_name,
  invoice_date: '2026-01-01',
  items_count: 1,
  total,
  amount_paid: 0,
  status: 'draft',
  payment_status: 'unpaid',
  has_overdue_schedule: false,
  created_at: '',
});

describe('invoice list', () => {
  const rows = [row('PUR-00010', 'مورد ب', 500), row('PUR-00002', 'Alpha', 2000), row('PUR-00001', 'مورد أ', 90)];
  const ids = (rs: PurchaseInvoiceSummary[]) => rs.map((r) => r.id);

  it('cycles a column asc, desc, off, comparing numbers and digit runs by value', () => {
    let sort: InvoiceSort = { column: null, dir: 'asc' };
    sort = nextSort(sort, 'total');
    expect(ids(sortInvoices(rows, sort))).toEqual(['PUR-00001', 'PUR-00010', 'PUR-00002']);
    sort = nextSort(sort, 'total');
    expect(ids(sortInvoices(rows, sort))).toEqual(['PUR-00002', 'PUR-00010', 'PUR-00001']);
    sort = nextSort(sort, 'total');
    expect(sort).toEqual({ column: null, dir: 'asc' });
    expect(ids(sortInvoices(rows, sort))).toEqual(ids(rows));
    expect(ids(sortInvoices(rows, { column: 'invoice_number', dir: 'asc' }))).toEqual(['PUR-00001', 'PUR-00002', 'PUR-00010']);
  });

  it('keeps a missing value last in both directions', () => {
    const gap = { ...row('PUR-00003', 'x', 1), supplier_name: null as unknown as string };
    for (const dir of ['asc', 'desc'] as const) expect(sortInvoices([gap, ...rows], { column: 'supplier_name', dir }).at(-1)?.id).toBe('PUR-00003');
  });

  it('searches supplier and number case-folded', () => {
    expect(ids(searchInvoices(rows, 'alpha'))).toEqual(['PUR-00002']);
    expect(ids(searchInvoices(rows, 'pur-0001'))).toEqual(['PUR-00010']);
    expect(searchInvoices(rows, '')).toHaveLength(3);
  });

  it.each([
    { count: 120, page: 3, expect: { pages: 3, from: 101, to: 120, buttons: [1, 2, 3] } },
    { count: 400, page: 1, expect: { pages: 8, from: 1, to: 50, buttons: [1, 2, 3] } },
    { count: 400, page: 8, expect: { pages: 8, from: 351, to: 400, buttons: [6, 7, 8] } },
    { count: 0, page: 1, expect: { pages: 1, from: 1, to: 0, buttons: [1] } },
  ])('pages $count rows at page $page', ({ count, page, expect: e }) => {
    expect(pageView(count, page)).toEqual(e);
  });
});

describe('the location a confirmed delivery goes to', () => {
  const loc = (id: string, location_type: string) => ({ id, location_type });
  it.each([
    ['the shelf, though the fridge is first', [loc('fridge', 'fridge'), loc('shelf', 'shelf'), loc('store', 'warehouse')], 'shelf'],
    ['the first shelf of two', [loc('s1', 'shelf'), loc('s2', 'shelf')], 's1'],
    ['the first location without a shelf', [loc('fridge', 'fridge'), loc('store', 'warehouse')], 'fridge'],
    ['none', [], ''],
  ])('%s', (_, locations, id) => expect(defaultReceiveLocation(locations)).toBe(id));
});
