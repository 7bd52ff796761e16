// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

const pending: { search: unknown; resolve: (v: unknown) => void }[] = [];
const categoryCalls = vi.hoisted(() => ({ n: 0 }));
vi.mock('../../lib/api', () => ({
  getProducts: (search: unknown) => new Promise((resolve) => pending.push({ search, resolve })),
  getProductCategories: () => {
    categoryCalls.n++;
    return Promise.resolve([]);
  },
}));

import { SEARCH_DELAY_MS, useProductList } from './useProductList';
import { substituteHits } from './ProductSubstitutesSection';
import type { Product, ProductSubstitute } from './types';

afterEach(() => {
  pending.length = 0;
  categoryCalls.n = 0;
  vi.useRealTimers();
});

describe('product list loading', () => {
  it('drops an answer that arrives after a newer request', async () => {
    vi.useFakeTimers();
    const { result, rerender } = renderHook(({ s }) => useProductList(s, '', '', () => undefined), { initialProps: { s: '' } });
    rerender({ s: 'amox' });
    await act(async () => vi.advanceTimersByTime(SEARCH_DELAY_MS));
    expect(pending.map((p) => p.search)).toEqual(['', 'amox']);

    // The newer answer first, then the stale one.
    await act(async () => pending[1].resolve([{ id: 'new' }]));
    await act(async () => pending[0].resolve([{ id: 'old' }]));
    expect(result.current.products.map((p) => p.id)).toEqual(['new']);
  });

  it('asks for the categories once while typing, and again after a write', async () => {
    vi.useFakeTimers();
    const { result, rerender } = renderHook(({ s }) => useProductList(s, '', '', () => undefined), { initialProps: { s: '' } });
    for (const s of ['a', 'am', 'amo']) {
      rerender({ s });
      await act(async () => vi.advanceTimersByTime(SEARCH_DELAY_MS));
    }
    rerender({ s: 'amo' });
    expect(pending.map((p) => p.search)).toEqual(['', 'a', 'am', 'amo']);
    expect(categoryCalls.n).toBe(1);

    await act(async () => void result.current.reload());
    expect(categoryCalls.n).toBe(2);
  });
});

describe('substitute hits', () => {
  const found = Array.from({ length: 12 }, (_, i) => ({ id: `p${i}` }) as Product);
  const linked = [{ substitute_id: 'p2' }, { substitute_id: 'p4' }] as ProductSubstitute[];
  it('leaves out the product itself and linked ones, eight at most', () => {
    expect(substituteHits(found, 'p0', linked).map((p) => p.id)).toEqual(['p1', 'p3', 'p5', 'p6', 'p7', 'p8', 'p9', 'p10']);
  });
});
