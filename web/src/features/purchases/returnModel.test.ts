import { describe, expect, it } from 'vitest';

import { clampReturnQty, returnRecord, returnTotal } from './returnModel';

describe('return quantities', () => {
  it.each([
    ['3', 5, 3],
    ['5', 5, 5],
    ['9', 5, 5],
    ['-2', 5, 0],
    ['', 5, 0],
    ['abc', 5, 0],
    ['2.7', 5, 2],
    ['4', 0, 0],
  ])('typed %s with %i available → %i', (typed, available, qty) => {
    expect(clampReturnQty(typed, available)).toBe(qty);
  });
});

describe('the return record', () => {
  const batches = [
    { id: 'b1', quantity_current: 6, unit_cost: 250 },
    { id: 'b2', quantity_current: 4, unit_cost: 1000 },
  ];

  it('sends only batches with a quantity, valued at their unit cost', () => {
    const qty = { b1: 0, b2: 3 };
    expect(returnTotal(batches, qty)).toBe(3000);
    expect(returnRecord(batches, qty, { date: '2026-12-16', reason: 'تالف', accountId: 'acc-1' })).toEqual({
      return_date: '2026-12-16',
      reason: 'تالف',
      account_id: 'acc-1',
      items: [{ batch_id: 'b2', quantity: 3, reason: 'تالف' }],
    });
  });

  it('leaves out an empty reason and account everywhere', () => {
    const data = returnRecord(batches, { b1: 2 }, { date: '2026-12-16', reason: '', accountId: '' });
    expect(data).toEqual({ return_date: '2026-12-16', items: [{ batch_id: 'b1', quantity: 2 }] });
  });

  it('refuses all-zero quantities without a record', () => {
    expect(returnRecord(batches, { b1: 0, b2: 0 }, { date: '2026-12-16', reason: 'x', accountId: 'a' })).toBeNull();
    expect(returnRecord(batches, {}, { date: '2026-12-16', reason: '', accountId: '' })).toBeNull();
  });
});
