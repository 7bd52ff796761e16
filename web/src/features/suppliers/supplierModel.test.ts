import { describe, expect, it } from 'vitest';

import type { SupplierInvoiceBrief } from '../../lib/commands.gen';
import { payableInvoices, paymentRecord, type PaymentForm } from './supplierModel';

const invoice = (id: string, total: number, paid: number, payment_status: string): SupplierInvoiceBrief => ({
  id,
  invoice_number: `PUR-${id}`,
  invoice_date: '2026-12-01',
  total,
  amount_paid: paid,
  status: 'confirmed',
  payment_status,
  created_at: '2026-12-01T10:00:00.000Z',
});

describe('supplier payment dialog rules', () => {
  it('offers only the recent invoices not fully paid, with what remains on each', () => {
    const offered = payableInvoices([invoice('1', 100000, 40000, 'partial'), invoice('2', 5000, 5000, 'paid'), invoice('3', 2390, 0, 'unpaid')]);
    expect(offered).toEqual([
      { id: '1', invoice_number: 'PUR-1', remaining: 60000 },
      { id: '3', invoice_number: 'PUR-3', remaining: 2390 },
    ]);
    expect(payableInvoices([])).toEqual([]);
  });

  const form: PaymentForm = { amount: 1250, accountId: 'acc-bank', accountType: 'bank', invoiceId: '', date: '2026-12-16', notes: '' };

  it('sends no invoice_id key without a chosen invoice, and the chosen one otherwise', () => {
    const bare = paymentRecord(form);
    expect(bare).not.toBeNull();
    expect(Object.keys(bare!)).not.toContain('invoice_id');
    expect(bare).toMatchObject({ amount: 1250, payment_method: 'bank_transfer', account_id: 'acc-bank', payment_date: '2026-12-16' });
    expect(paymentRecord({ ...form, invoiceId: 'inv-1' })?.invoice_id).toBe('inv-1');
    expect(paymentRecord({ ...form, accountType: 'cash' })?.payment_method).toBe('cash');
  });

  it.each([
    ['no amount', { amount: 0 }],
    ['a negative amount', { amount: -5 }],
    ['an unreadable amount', { amount: NaN }],
    ['no account', { accountId: '' }],
  ])('refuses %s without a call', (_, change) => {
    expect(paymentRecord({ ...form, ...change })).toBeNull();
  });
});
