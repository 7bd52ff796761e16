// The import template: the expected columns and one sample row, through the shared CSV export.
import { exportCsv } from '../../lib/csv';
import { IMPORT_FIELDS } from './importCheck';

export const TEMPLATE_FILE = 'qev-products-import-template';

// The fields the import reads, the barcode first as a shop's own sheets usually have it.
export const TEMPLATE_COLUMNS: string[] = ['barcode', ...IMPORT_FIELDS.filter((f) => f !== 'barcode')];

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
