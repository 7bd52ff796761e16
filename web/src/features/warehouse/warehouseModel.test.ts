import { describe, expect, it } from 'vitest';

import {
  canSaveReturn,
  chooseInvoice,
  chooseSupplier,
  disposeProblem,
  emptyReturnForm,
  filterBatches,
  batchTotals,
  groupedMoney,
  movementDelta,
  purchaseHandOver,
  reorderSummaryKey,
  returnTotal,
  setItemQuantity,
  sourceQuantity,
  toggleBatch,
  type LowStockProduct,
  type StockBatch,
} from './warehouseModel';

const batch = (id: string, over: Partial<StockBatch> = {}): StockBatch => ({
  id,
  product_id: `p-${id}`,
  product_name: 'Panadol',
  location_id: 'loc-shelf',
  location_name: 'Shelf',
  batch_number: `B-${id}`,
  quantity_received: 6,
  quantity_current: 6,
  unit_cost: 250,
  status: 'active',
  ...over,
});

describe('movement change', () => {
  // The stored change carries each writer's own sign; only before → after tells the direction.
  it.each([
    ['dispose stored negative', { quantity_change: -5, quantity_before: 10, quantity_after: 5 }, '-5', 'down'],
    ['receive', { quantity_change: 5, quantity_before: 0, quantity_after: 5 }, '+5', 'up'],
    ['supplier return stored positive', { quantity_change: 5, quantity_before: 12, quantity_after: 7 }, '-5', 'down'],
    ['stock-take adjust stored as a size, raising', { quantity_change: 3, quantity_before: 7, quantity_after: 10 }, '+3', 'up'],
    ['stock-take adjust stored as a size, lowering', { quantity_change: 3, quantity_before: 10, quantity_after: 7 }, '-3', 'down'],
    ['no change', { quantity_change: 0, quantity_before: 4, quantity_after: 4 }, '0', 'none'],
  ])('%s', (_name, m, text, tone) => {
    expect(movementDelta(m)).toEqual({ text, tone });
  });
});

describe('dispose check', () => {
  it.each([
    ['0', 'invalidQty'],
    ['-2', 'invalidQty'],
    ['', 'invalidQty'],
    ['abc', 'invalidQty'],
    ['7', 'exceedsAvailable'],
    ['6', null],
    ['1', null],
    [' 3 ', null],
  ])('%j of 6 available → %s', (text, problem) => {
    expect(disposeProblem(text, 6)).toBe(problem);
  });
});

describe('inventory search and summary', () => {
  const rows = [batch('1', { product_name: 'Amoxil', batch_number: 'LOT-77' }), batch('2', { product_name: 'Panadol', batch_number: 'X1' })];

  it('matches the product name or the batch number, any case, and the summary counts every batch', () => {
    expect(filterBatches(rows, 'lot-7').map((b) => b.id)).toEqual(['1']);
    expect(filterBatches(rows, 'PANA').map((b) => b.id)).toEqual(['2']);
    expect(filterBatches(rows, '  ').map((b) => b.id)).toEqual(['1', '2']);
    expect(batchTotals(rows)).toEqual({ count: 2, quantity: 12 });
  });
});

describe('reorder', () => {
  it.each([
    [0, 'warehouse.reorder.summaryOther'],
    [1, 'warehouse.reorder.summaryOne'],
    [2, 'warehouse.reorder.summaryOther'],
    [11, 'warehouse.reorder.summaryOther'],
  ])('%i products → %s', (n, key) => expect(reorderSummaryKey(n)).toBe(key));

  const low = (over: Partial<LowStockProduct>): LowStockProduct => ({
    product_id: 'p1',
    product_name: 'Panadol',
    unit: 'box',
    current_qty: 3,
    min_stock_level: 10,
    deficit: 7,
    ...over,
  });

  it('hands the shown name over, and the supplier only when there is one', () => {
    expect(purchaseHandOver(low({ product_name_ar: 'بنادول', supplier_name: 'S1' }))).toEqual({ productId: 'p1', productName: 'بنادول', supplierName: 'S1' });
    const without = purchaseHandOver(low({ supplier_name: null }));
    expect(without).toEqual({ productId: 'p1', productName: 'Panadol' });
    expect('supplierName' in without).toBe(false);
  });
});

describe('supplier-return form', () => {
  const a = batch('a');
  const b = batch('b', { unit_cost: 1000 });

  it('ticking twice leaves no item; a new supplier or invoice empties the items', () => {
    let f = emptyReturnForm('2026-01-05');
    f = toggleBatch(toggleBatch(f, a), a);
    expect(f.items).toEqual([]);
    f = toggleBatch(f, a);
    expect(f.items).toEqual([{ product_id: 'p-a', batch_id: 'a', quantity: 1, unit_cost: 250 }]);
    expect(chooseInvoice({ ...f, supplier_id: 's', invoice_id: 'i1' }, 'i2')).toMatchObject({ invoice_id: 'i2', items: [] });
    expect(chooseSupplier({ ...f, supplier_id: 's', invoice_id: 'i1' }, 's2')).toMatchObject({ supplier_id: 's2', invoice_id: '', items: [] });
  });

  it('reads the quantity in base 10, a non-number as 1, and totals cost × quantity', () => {
    let f = toggleBatch(toggleBatch(emptyReturnForm('2026-01-05'), a), b);
    f = setItemQuantity(f, 'a', '4');
    f = setItemQuantity(f, 'b', 'x');
    expect(f.items.map((i) => i.quantity)).toEqual([4, 1]);
    expect(returnTotal(f.items)).toBe(4 * 250 + 1000);
    expect(setItemQuantity(f, 'a', '08').items[0].quantity).toBe(8);
  });

  it('can be saved only with a supplier, an invoice and an item, and not twice', () => {
    const full = { ...toggleBatch(emptyReturnForm('2026-01-05'), a), supplier_id: 's', invoice_id: 'i' };
    expect(canSaveReturn(full, false)).toBe(true);
    expect(canSaveReturn(full, true)).toBe(false);
    expect(canSaveReturn({ ...full, invoice_id: '' }, false)).toBe(false);
    expect(canSaveReturn({ ...full, items: [] }, false)).toBe(false);
  });
});

describe('grouped money', () => {
  it('groups the whole part and keeps two exact decimals', () => {
    expect(groupedMoney(123456789, 'en-US')).toBe('1,234,567.89');
    expect(groupedMoney(5, 'en-US')).toBe('0.05');
    expect(groupedMoney(-250, 'en-US')).toBe('-2.50');
    // Beyond a double's exact cents the digits still come out as stored.
    expect(groupedMoney(9007199254740991, 'en-US')).toBe('90,071,992,547,409.91');
  });
});

describe('quantity at the transfer source', () => {
  const b = (product_id: string, quantity_current: number) => ({ product_id, quantity_current });
  it.each([
    ['two batches of the product', [b('p1', 4), b('p2', 9), b('p1', 6)], 10],
    ['none of it', [b('p2', 9)], 0],
    ['an empty location', [], 0],
  ])('%s', (_, batches, qty) => expect(sourceQuantity(batches, 'p1')).toBe(qty));
});
