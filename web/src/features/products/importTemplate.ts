// The import template: the expected columns and one sample row, through the shared CSV export.
import { exportCsv } from '../../lib/csv';

export const TEMPLATE_FILE = 'qev-products-import-template';

export const TEMPLATE_COLUMNS = [
  'barcode',
  'trade_name',
  'trade_name_ar',
  'generic_name',
  'generic_name_ar',
  'category',
  'unit',
  'sale_price',
  'min_sale_price',
  'last_purchase_price',
  'min_stock_level',
  'notes',
];

export const TEMPLATE_ROW = {
  barcode: '6290000000017',
  trade_name: 'Sample Tablets 500mg',
  trade_name_ar: 'أقراص تجريبية 500 مج',
  generic_name: 'Paracetamol',
  generic_name_ar: 'باراسيتامول',
  category: 'Pain Relief',
  unit: 'box',
  sale_price: '15.00',
  min_sale_price: '14.00',
  last_purchase_price: '12.00',
  min_stock_level: 20,
  notes: 'Template row',
};

export function downloadTemplate(): void {
  exportCsv(TEMPLATE_FILE, [TEMPLATE_ROW], TEMPLATE_COLUMNS);
}
