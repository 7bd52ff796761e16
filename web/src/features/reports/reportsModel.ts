// What the report tabs compute from the answers: the sales table's columns and export, the stock
// figures, the utilisation bar, the expiry groups and the exports of the financial tabs.
import type { CustomerCreditReport, ExpiryReport, InventoryReport, SalesReport, SupplierAgingReport, TaxReport } from '../../lib/commands.gen';
import { csvMoney, type CsvRecord } from '../../lib/csv';

export type Grouping = 'day' | 'week' | 'month' | 'product' | 'cashier';
type Row = SalesReport['rows'][number];

// The label a sales row is shown and exported under: its typed name first, its label last.
export function rowLabel(r: Row, g: Grouping): string {
  if (g === 'product') return r.product_name || r.label;
  if (g === 'cashier') return r.cashier_name || r.label;
  return r.date || r.label;
}

export function salesExport(rows: readonly Row[]): CsvRecord[] {
  return rows.map((r) => ({
    label: r.date || r.product_name || r.cashier_name || r.label,
    count: r.count ?? '',
    quantity: r.quantity ?? '',
    revenue: csvMoney(r.revenue),
    profit: csvMoney(r.profit ?? 0),
  }));
}

export interface StockFigures {
  cost: number;
  revenue: number;
  profit: number;
  margin: number;
}

// The stock's cost falls back to its value when the cost is missing.
export function stockFigures(r: InventoryReport): StockFigures {
  const cost = r.total_stock_cost || r.total_stock_value;
  const revenue = r.total_potential_revenue || 0;
  const profit = revenue - cost;
  return { cost, revenue, profit, margin: revenue > 0 ? (profit / revenue) * 100 : 0 };
}

// The bar's fill (0-100) and colour; the label shows the clamped value.
export function utilisation(pct: number): { fill: number; tone: 'danger' | 'warning' | 'success'; label: string } {
  const fill = Math.min(100, Math.max(0, pct));
  return { fill, tone: fill >= 100 ? 'danger' : fill >= 80 ? 'warning' : 'success', label: `${fill.toFixed(1)}%` };
}

type Batch = ExpiryReport['expired'][number];
export interface ExpiryGroup {
  key: 'expiredItems' | 'expiringIn7' | 'expiringIn30' | 'expiringIn90';
  rows: Batch[];
  variant: 'danger' | 'warning' | 'neutral';
}

// Four groups; the last joins the 31-60 and 61-90 day lists in that order.
export function expiryGroups(r: ExpiryReport): ExpiryGroup[] {
  return [
    { key: 'expiredItems', rows: r.expired, variant: 'danger' },
    { key: 'expiringIn7', rows: r.expiring_7, variant: 'danger' },
    { key: 'expiringIn30', rows: r.expiring_30, variant: 'warning' },
    { key: 'expiringIn90', rows: [...r.expiring_60, ...r.expiring_90], variant: 'neutral' },
  ];
}

export function daysTone(days: number): 'expired' | 'danger' | 'warning' | 'muted' {
  if (days < 0) return 'expired';
  if (days <= 7) return 'danger';
  if (days <= 30) return 'warning';
  return 'muted';
}

export function agingExport(r: SupplierAgingReport): CsvRecord[] {
  return r.rows.map((row) => ({
    supplier: row.supplier_name,
    current: csvMoney(row.current),
    '30_days': csvMoney(row.days_30),
    '60_days': csvMoney(row.days_60),
    '90+_days': csvMoney(row.days_90_plus),
    total: csvMoney(row.total),
  }));
}

export function creditExport(r: CustomerCreditReport): CsvRecord[] {
  return r.rows.map((row) => ({
    customer: row.customer_name,
    phone: row.phone ?? '',
    balance: csvMoney(row.current_balance),
    credit_limit: csvMoney(row.credit_limit),
    utilization_pct: row.utilization_pct.toFixed(1),
    status: row.status,
  }));
}

// Keyed by the column titles of the current language, as the table shows them.
export function taxExport(r: TaxReport, t: (key: string) => string): CsvRecord[] {
  return r.rows.map((row) => ({
    [t('reports.saleNumber')]: row.sale_number,
    [t('reports.saleType')]: t(row.sale_type === 'pos' ? 'reports.saleTypePos' : 'reports.saleTypeInvoice'),
    [t('reports.customer')]: row.customer_name ?? '',
    [t('reports.date')]: row.created_at.slice(0, 10),
    [t('reports.totalSubtotal')]: csvMoney(row.subtotal),
    [t('reports.totalDiscount')]: csvMoney(row.discount),
    [t('reports.totalTax')]: csvMoney(row.tax_amount),
    [t('reports.total')]: csvMoney(row.total),
  }));
}

export const percentText = (v: number) => `${v.toFixed(1)}%`;
