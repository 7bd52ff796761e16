import { describe, expect, it } from 'vitest';

import type { InvoiceSaleRow } from '../../lib/commands.gen';
import { groupedMoney, invoicePaid, invoiceTotals, methodText, salesCards, setLineQty, statusChip, type InvoiceLine } from './salesModel';

const t = (k: string) => k;
const line = (batch: string, qty: number, price: number, max = 10): InvoiceLine => ({
  product_id: 'p',
  product_name: 'P',
  batch_id: batch,
  batch_number: null,
  expiry_date: null,
  quantity: qty,
  max_qty: max,
  unit_price: price,
  unit_cost: 1,
});

describe('invoice totals', () => {
  it.each([
    ['2 × 10.00 + 5.00, discount 5, VAT 10 %', [line('a', 2, 1000), line('b', 1, 500)], 5, 10, { subtotal: 2500, net: 2000, vat: 200, total: 2200 }],
    ['discount above the subtotal', [line('a', 1, 1000)], 50, 10, { subtotal: 1000, net: 0, vat: 0, total: 0 }],
    ['VAT rounds to whole minor units', [line('a', 1, 333)], 0, 15, { vat: 50, total: 383 }],
  ])('%s', (_, lines, discount, rate, expected) => {
    expect(invoiceTotals(lines, discount, rate, 0)).toMatchObject(expected);
  });

  it('balance due never below zero', () => {
    expect(invoiceTotals([line('a', 1, 1000)], 0, 0, 1500).balanceDue).toBe(0);
    expect(invoiceTotals([line('a', 1, 2500)], 0, 0, 1000).balanceDue).toBe(1500);
  });

  it.each([
    ['credit', 0],
    ['cash', 2500],
    ['bank_transfer', 2500],
    ['partial', 1000],
  ])('%s pays %i', (method, paid) => {
    expect(invoicePaid(method, 2500, 1000)).toBe(paid);
  });

  it.each([
    ['3', 3],
    ['12', 10],
    ['2.7', 2],
    ['x', null],
    ['0', null],
    ['-1', null],
  ])('quantity %j', (text, expected) => {
    const out = setLineQty([line('a', 1, 100, 10)], 'a', text);
    expect(out[0]?.quantity ?? null).toBe(expected);
  });
});

describe('invoice sales cards', () => {
  const row = (total: number, paid: number, status: string) =>
    ({ total, amount_paid: paid, balance_due: total - paid, payment_status: status }) as InvoiceSaleRow;
  it('empty list', () => {
    expect(salesCards([])).toMatchObject({ invoiced: 0, collected: 0, outstanding: 0, rate: '—' });
  });
  it('100.00 invoiced, 25.00 paid', () => {
    expect(salesCards([row(10000, 2500, 'partial'), row(0, 0, 'paid')])).toMatchObject({ rate: '25%', outstanding: 7500, unpaidCount: 1, count: 2 });
  });
  it.each([
    ['credit', 'sales.fullCredit'],
    ['partial', 'sales.partialPayment'],
    ['mobile_money', 'mobile money'],
  ])('method %s', (m, text) => expect(methodText(m, t)).toBe(text));
  it.each([
    ['partial', 'sales.partial', 'warning'],
    ['credit', 'sales.credit', 'danger'],
    ['odd', 'odd', 'neutral'],
  ])('status %s', (s, text, tone) => expect(statusChip(s, t)).toEqual({ text, tone }));
});

describe('grouped money', () => {
  it.each([
    [123456789, 'en-US', '1,234,567.89'],
    [-5, 'en-US', '-0.05'],
    [100000, 'en-US', '1,000.00'],
  ])('%i in %s', (minor, locale, text) => expect(groupedMoney(minor, locale)).toBe(text));
});
