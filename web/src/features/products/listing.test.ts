import { describe, expect, it } from 'vitest';

import { nextSort, NO_SORT, pageButtons, pageCount, pageRange, pageSlice, sortProducts, stockBadge, type SortState } from './listing';
import type { Product } from './types';

const product = (id: string, over: { [K in keyof Product]?: Product[K] | null }): Product =>
  ({ id, trade_name: id, category: null, sale_price: 0, min_stock_level: 0, total_stock: 0, ...over }) as Product;

describe('stock badge', () => {
  const cases: { stock: number | null | undefined; min: number; expect: [string, string] }[] = [
    { stock: -3, min: 5, expect: ['danger', '0'] },
    { stock: undefined, min: 5, expect: ['danger', '0'] },
    { stock: 0, min: 0, expect: ['danger', '0'] },
    { stock: 5, min: 5, expect: ['warning', '5'] },
    { stock: 6, min: 5, expect: ['success', '6'] },
  ];
  it.each(cases)('stock $stock, minimum $min', ({ stock, min, expect: e }) => {
    const b = stockBadge({ total_stock: stock, min_stock_level: min });
    expect([b.variant, b.text]).toEqual(e);
  });
});

describe('sorting', () => {
  const rows = [
    product('a', { trade_name: 'item 10', category: 'Vitamins', sale_price: 300 }),
    product('b', { trade_name: 'Item 9', category: null, sale_price: 100 }),
    product('c', { trade_name: 'أموكسيسيلين', category: 'antibiotics', sale_price: 200 }),
    product('d', { trade_name: 'ITEM 9', category: '', sale_price: 100 }),
    product('e', { trade_name: 'item 2', category: 'ANTIBIOTICS', total_stock: null }),
  ];
  const ids = (s: SortState) =>
    sortProducts(rows, s)
      .map((p) => p.id)
      .join('');

  it('cycles asc → desc → off on one header and restarts on another', () => {
    let s = nextSort(NO_SORT, 'category');
    expect(s).toEqual({ column: 'category', dir: 'asc' });
    s = nextSort(s, 'category');
    expect(s.dir).toBe('desc');
    expect(nextSort(s, 'category')).toEqual(NO_SORT);
    expect(nextSort(s, 'sale_price')).toEqual({ column: 'sale_price', dir: 'asc' });
  });

  const cases: { sort: SortState; expect: string }[] = [
    // Off: the back end's order.
    { sort: NO_SORT, expect: 'abcde' },
    // Case ignored, digit runs numeric, ties keep the loaded order; Arabic script first in the Arabic locale.
    { sort: { column: 'trade_name', dir: 'asc' }, expect: 'cebda' },
    { sort: { column: 'trade_name', dir: 'desc' }, expect: 'abdec' },
    // Missing (null) categories last in both directions; "" is a present text.
    { sort: { column: 'category', dir: 'asc' }, expect: 'dceab' },
    { sort: { column: 'category', dir: 'desc' }, expect: 'acedb' },
    { sort: { column: 'sale_price', dir: 'asc' }, expect: 'ebdca' },
    { sort: { column: 'total_stock', dir: 'desc' }, expect: 'abcde' },
  ];
  it.each(cases)('$sort.column $sort.dir', ({ sort, expect: e }) => {
    expect(ids(sort)).toBe(e);
  });
});

describe('paging', () => {
  it('shows pages around the current one, five at most', () => {
    expect(pageCount(0)).toBe(1);
    expect(pageCount(101)).toBe(3);
    expect(pageButtons(1, 3)).toEqual([1, 2, 3]);
    expect(pageButtons(1, 9)).toEqual([1, 2, 3]);
    expect(pageButtons(5, 9)).toEqual([3, 4, 5, 6, 7]);
    expect(pageButtons(9, 9)).toEqual([7, 8, 9]);
    expect(pageRange(3, 101)).toEqual({ from: 101, to: 101 });
    expect(
      pageSlice(
        Array.from({ length: 101 }, (_, i) => i),
        3,
      ),
    ).toEqual([100]);
  });
});
