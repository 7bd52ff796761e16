import { describe, expect, it } from 'vitest';

import type { SaleDetail, SessionSale } from '../../lib/commands.gen';
import { returnPlan } from './ReturnDialog';
import { paymentBadge, paymentGroups } from './SessionHistory';

const sale = {
  id: 's',
  items: [
    { id: 'i1', product_id: 'p1', batch_id: 'b1', quantity: 2, unit_price: 1000 },
    { id: 'i2', product_id: 'p2', batch_id: 'b2', quantity: 1, unit_price: 500 },
  ],
} as unknown as SaleDetail;

describe('returns', () => {
  it.each([
    ['every unit of every line', { i1: 2, i2: 1 }, 'full', ['i1', 'i2'], 2500],
    ['one unit left out', { i1: 1, i2: 1 }, 'partial', ['i1', 'i2'], 1500],
    ['one line of two', { i1: 0, i2: 1 }, 'partial', ['i2'], 500],
    ['nothing', { i1: 0, i2: 0 }, 'partial', [], 0],
  ])('%s', (_, qty, type, ids, total) => {
    const p = returnPlan(sale, qty);
    expect([p.returnType, p.items.map((i) => i.sale_item_id), p.total]).toEqual([type, ids, total]);
  });
});

describe('session sales summary', () => {
  const s = (payment_method: string, total: number) => ({ payment_method, total }) as SessionSale;
  it('split sales fall in no group', () => {
    expect(paymentGroups([s('cash', 100), s('partial', 900), s('bank_transfer', 50), s('credit', 7)])).toMatchObject({ cash: 100, bank: 50, credit: 7 });
  });
  it.each([
    ['cash', 'pos.cash', 'success'],
    ['credit', 'customers.credit', 'warning'],
    ['partial', 'pos.splitPayment', 'neutral'],
    ['bank_transfer', 'pos.bankTransfer', 'neutral'],
  ])('badge of %s', (m, label, variant) => expect(paymentBadge(m)).toEqual([label, variant]));
});
