import { describe, expect, it } from 'vitest';

import { creditFigures, paymentRefusal } from './creditModel';

describe('customer credit', () => {
  it.each([
    [45000, 50000, 90, 'danger', 5000],
    [30000, 50000, 60, 'warning', 20000],
    [25000, 50000, 50, 'primary', 25000],
    [70000, 50000, 100, 'danger', 0],
    [12000, 0, 0, 'primary', 0],
    [33333, 100000, 33, 'primary', 66667],
  ])('balance %i of limit %i', (balance, limit, pct, tone, available) => {
    expect(creditFigures(balance, limit)).toEqual({ used: balance, available, pct, tone });
  });

  it.each([
    [0, 'acc', true],
    [-1, 'acc', true],
    [100, '', true],
    [100, 'acc', false],
  ])('payment %i into %j refused: %s', (amount, account, refused) => {
    expect(paymentRefusal(amount, account)).toBe(refused);
  });
});
