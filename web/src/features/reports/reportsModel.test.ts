import { describe, expect, it } from 'vitest';

import { buildCsv } from '../../lib/csv';
import type { CustomerCreditReport, InventoryReport, SalesReport, TaxReport } from '../../lib/commands.gen';
import { creditExport, expiryGroups, rowLabel, salesExport, stockFigures, taxExport, utilisation } from './reportsModel';

type Row = SalesReport['rows'][number];
const row = (over: Partial<Row>): Row => ({
  label: 'L',
  date: null,
  product_name: null,
  cashier_name: null,
  count: 0,
  quantity: 0,
  revenue: 1550,
  profit: 200,
  ...over,
});

describe('sales rows', () => {
  it('falls back to the label when the typed name is null', () => {
    expect(rowLabel(row({ product_name: null }), 'product')).toBe('L');
    expect(rowLabel(row({ product_name: 'Amoxil' }), 'product')).toBe('Amoxil');
    expect(rowLabel(row({ date: '2026-06-15' }), 'day')).toBe('2026-06-15');
  });
  it('exports money in major units and a null count as an empty cell', () => {
    const r = row({ count: null as unknown as number, date: '2026-06-15' });
    expect(salesExport([r])).toEqual([{ label: '2026-06-15', count: '', quantity: 0, revenue: 15.5, profit: 2 }]);
  });
});

describe('stock and utilisation', () => {
  const inv = (over: Partial<InventoryReport>) => ({ total_stock_value: 900, total_stock_cost: 0, total_potential_revenue: 0, ...over }) as InventoryReport;
  it('uses the value when the cost is 0, and a 0 margin without revenue', () => {
    expect(stockFigures(inv({}))).toEqual({ cost: 900, revenue: 0, profit: -900, margin: 0 });
    expect(stockFigures(inv({ total_stock_cost: 500, total_potential_revenue: 1000 })).margin).toBe(50);
  });
  it.each([
    [135.26, 100, 'danger', '100.0%'],
    [80, 80, 'warning', '80.0%'],
    [79.9, 79.9, 'success', '79.9%'],
    [-5, 0, 'success', '0.0%'],
  ])('%d%%', (pct, fill, tone, label) => expect(utilisation(pct)).toEqual({ fill, tone, label }));
});

describe('exports', () => {
  it('keys the tax export by the column titles of the language', () => {
    const report = {
      rows: [
        {
          sale_number: 'SAL-1',
          sale_type: 'pos',
          customer_name: null,
          created_at: '2026-06-15T10:00:00.000Z',
          subtotal: 1000,
          discount: 0,
          tax_amount: 150,
          total: 1150,
          payment_method: 'cash',
        },
      ],
    } as unknown as TaxReport;
    const ar = taxExport(report, (k) => ({ 'reports.saleNumber': 'رقم الفاتورة', 'reports.saleTypePos': 'نقطة بيع' })[k] ?? k);
    expect(Object.keys(ar[0])[0]).toBe('رقم الفاتورة');
    expect(ar[0]['reports.saleType']).toBe('نقطة بيع');
    expect(ar[0]['reports.totalTax']).toBe(1.5);
  });
  it('guards a customer name that starts a formula', () => {
    const credit = {
      rows: [{ customer_name: '=cmd', phone: null, credit_limit: 0, current_balance: 300, utilization_pct: 0, last_purchase_date: null, status: 'normal' }],
    } as unknown as CustomerCreditReport;
    expect(buildCsv(creditExport(credit)).split('\n')[1]).toBe(`"'=cmd",,3,0,0.0,normal`);
  });
  it('joins the 31-60 and 61-90 day lists as the last expiry group', () => {
    const b = (d: number) => ({ days_until_expiry: d }) as never;
    const groups = expiryGroups({ expired: [], expiring_7: [], expiring_30: [], expiring_60: [b(45)], expiring_90: [b(75)], total_at_risk_value: 0 });
    expect(groups[3].rows.map((r) => (r as { days_until_expiry: number }).days_until_expiry)).toEqual([45, 75]);
  });
});
