// Mapping the columns of an import file to product fields and checking every row before it is
// sent. The check is one pass over the rows with set lookups, because it runs again on every
// mapping change for files of up to 50,000 rows.
import { readImportMoney } from '../../lib/money';
import { readWholeNumber } from './numbers';
import { IMPORT_ROW_TEXTS } from '../../lib/fixedTexts';

export const IMPORT_FIELDS = [
  'trade_name',
  'trade_name_ar',
  'generic_name',
  'generic_name_ar',
  'barcode',
  'category',
  'unit',
  'sale_price',
  'min_sale_price',
  'last_purchase_price',
  'min_stock_level',
  'notes',
] as const;
export type ImportField = (typeof IMPORT_FIELDS)[number];

export const REQUIRED_FIELDS: readonly ImportField[] = ['trade_name', 'sale_price'];

const ALIASES: Record<ImportField, string[]> = {
  trade_name: ['trade_name', 'name', 'product_name', 'trade name', 'اسم الدواء', 'اسم المنتج', 'الاسم التجاري', 'الاسم'],
  trade_name_ar: ['trade_name_ar', 'name_ar', 'arabic_name', 'trade_name_arabic', 'اسم بالعربي', 'الاسم بالعربي'],
  generic_name: ['generic_name', 'generic', 'scientific_name', 'generic name', 'الاسم العلمي'],
  generic_name_ar: ['generic_name_ar', 'generic_name_arabic', 'scientific_name_ar', 'الاسم العلمي بالعربي'],
  barcode: ['barcode', 'bar_code', 'bar code', 'الباركود', 'باركود'],
  category: ['category', 'classification', 'الفئة', 'التصنيف'],
  unit: ['unit', 'uom', 'unit_name', 'الوحدة', 'وحدة البيع'],
  sale_price: ['sale_price', 'selling_price', 'retail_price', 'price', 'سعر البيع', 'السعر'],
  min_sale_price: ['min_sale_price', 'minimum_sale_price', 'اقل سعر بيع', 'أقل سعر بيع'],
  last_purchase_price: ['purchase_price', 'last_purchase_price', 'cost_price', 'سعر الشراء', 'التكلفة'],
  min_stock_level: ['min_stock_level', 'min_stock', 'minimum_stock', 'الحد الأدنى', 'الحد الأدنى للمخزون'],
  notes: ['notes', 'note', 'ملاحظات'],
};

// "Trade_Name", "trade-name" and " trade name " all become "tradename"; brackets are dropped.
export function normalizeHeader(header: string): string {
  return header
    .trim()
    .toLowerCase()
    .replace(/[\s_-]+/g, '')
    .replace(/[()]/g, '');
}

const ALIAS_INDEX: Map<string, ImportField> = (() => {
  const m = new Map<string, ImportField>();
  // Field order decides: the first field owning an alias keeps it.
  for (const f of IMPORT_FIELDS) for (const a of ALIASES[f]) if (!m.has(normalizeHeader(a))) m.set(normalizeHeader(a), f);
  return m;
})();

// Column index → field; a column that is not in the map is ignored.
export type ColumnMapping = Partial<Record<number, ImportField>>;

export function autoMapping(headers: readonly string[]): ColumnMapping {
  const out: ColumnMapping = {};
  headers.forEach((h, i) => {
    const f = ALIAS_INDEX.get(normalizeHeader(h));
    if (f) out[i] = f;
  });
  return out;
}

// A field is fed by one column at most: choosing it for one column takes it from the others.
export function assignColumn(mapping: ColumnMapping, column: number, field: ImportField | ''): ColumnMapping {
  const out: ColumnMapping = {};
  for (const [k, v] of Object.entries(mapping)) if (v && v !== field) out[Number(k)] = v;
  delete out[column];
  if (field) out[column] = field;
  return out;
}

export function hasRequiredFields(mapping: ColumnMapping): boolean {
  const mapped = new Set(Object.values(mapping));
  return REQUIRED_FIELDS.every((f) => mapped.has(f));
}

export type RowStatus = 'valid' | 'warning' | 'error';

export interface ImportRow {
  trade_name: string;
  trade_name_ar?: string;
  generic_name?: string;
  generic_name_ar?: string;
  barcode?: string;
  category?: string;
  unit: string;
  sale_price: number;
  min_sale_price: number;
  last_purchase_price: number;
  min_stock_level: number;
  notes?: string;
}

export interface RowCheck {
  rowNumber: number;
  status: RowStatus;
  messages: string[];
  parsed?: ImportRow;
  displayName: string;
  barcode?: string;
}

export interface CheckResult {
  rows: RowCheck[];
  toSend: ImportRow[];
  summary: { ready: number; warnings: number; errors: number; duplicates: number };
}

export const MSG = IMPORT_ROW_TEXTS;

const OPTIONAL_TEXTS = ['trade_name_ar', 'generic_name', 'generic_name_ar', 'barcode', 'category', 'notes'] as const;

// The back end's limits, in characters: a row over one would refuse the whole import there.
const TEXT_LIMITS: Partial<Record<ImportField, number>> = { barcode: 64, notes: 2000 };
const NAME_LIMIT = 200;
const TEXT_FIELDS: readonly ImportField[] = ['trade_name', 'unit', ...OPTIONAL_TEXTS];
// C0 and C1 control characters; notes may hold line breaks and tabs.
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
// eslint-disable-next-line no-control-regex
const CONTROL_IN_NOTES = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/;
// What a spreadsheet saved as text writes for a long number: the digits are gone.
const EXPONENT = /^[+-]?\d+(\.\d+)?e[+-]?\d+$/i;

function textProblems(value: (f: ImportField) => string): string[] {
  const out = new Set<string>();
  for (const f of TEXT_FIELDS) {
    const v = value(f);
    if ([...v].length > (TEXT_LIMITS[f] ?? NAME_LIMIT)) out.add(MSG.tooLong);
    if ((f === 'notes' ? CONTROL_IN_NOTES : CONTROL).test(v)) out.add(MSG.controlCharacters);
  }
  return [...out];
}

export interface NotImported {
  message: string;
  count: number;
}

// Every reason a row was left out, with how many rows it kept out, most frequent first.
export function notImportedReasons(rows: readonly RowCheck[]): NotImported[] {
  const counts = new Map<string, number>();
  for (const r of rows) if (r.status === 'error') for (const m of r.messages) counts.set(m, (counts.get(m) ?? 0) + 1);
  return [...counts].map(([message, count]) => ({ message, count })).sort((a, b) => b.count - a.count);
}

// `rows` are the kept data rows (cells in header order); the first of them is line 2 of the file.
export function checkRows(rows: readonly (readonly string[])[], mapping: ColumnMapping, storedBarcodes: ReadonlySet<string>): CheckResult {
  // When two columns feed one field, the later column supplies the value.
  const source = new Map<ImportField, number>();
  for (const [k, f] of Object.entries(mapping).sort((a, b) => Number(a[0]) - Number(b[0]))) if (f) source.set(f, Number(k));
  const cell = (row: readonly string[], f: ImportField) => {
    const i = source.get(f);
    return i === undefined ? '' : (row[i] ?? '').trim();
  };

  const seen = new Set<string>();
  const out: CheckResult = { rows: [], toSend: [], summary: { ready: 0, warnings: 0, errors: 0, duplicates: 0 } };
  rows.forEach((row, index) => {
    const name = cell(row, 'trade_name');
    const salePrice = readImportMoney(cell(row, 'sale_price'));
    const minText = cell(row, 'min_sale_price');
    const minPrice = readImportMoney(minText);
    const costText = cell(row, 'last_purchase_price');
    const cost = readImportMoney(costText);

    const messages: string[] = [];
    if (name === '') messages.push(MSG.nameRequired);
    if (salePrice === null) messages.push(MSG.badSalePrice);
    if (minText !== '' && minPrice === null) messages.push(MSG.badMinSalePrice);
    if (costText !== '' && cost === null) messages.push(MSG.badPurchasePrice);
    messages.push(...textProblems((f) => cell(row, f)));
    const barcode = cell(row, 'barcode');
    if (EXPONENT.test(barcode)) messages.push(MSG.exponentBarcode);
    // A second row with a barcode already in the file would overwrite the first product.
    else if (barcode !== '' && seen.has(barcode)) messages.push(MSG.repeatedBarcode);
    const failed = messages.length > 0;

    let parsed: ImportRow | undefined;
    if (!failed) {
      parsed = { trade_name: name } as ImportRow;
      for (const f of OPTIONAL_TEXTS) {
        const v = cell(row, f);
        if (v !== '') parsed[f] = v;
      }
      parsed.unit = cell(row, 'unit') || 'box';
      parsed.sale_price = salePrice as number;
      parsed.min_sale_price = minPrice ?? 0;
      parsed.last_purchase_price = cost ?? 0;
      parsed.min_stock_level = readWholeNumber(cell(row, 'min_stock_level'));
    }

    let barcodeNote = false;
    if (barcode !== '') {
      // A stored barcode does not stop the row: the back end updates or skips the matched product.
      if (storedBarcodes.has(barcode)) messages.push(MSG.storedBarcode);
      barcodeNote = storedBarcodes.has(barcode) || seen.has(barcode);
      seen.add(barcode);
    }

    const status: RowStatus = failed ? 'error' : messages.length > 0 ? 'warning' : 'valid';
    const displayName = cell(row, 'trade_name_ar') || name || '—';
    out.rows.push({ rowNumber: index + 2, status, messages, parsed, displayName, barcode: barcode || undefined });
    if (status === 'error') out.summary.errors++;
    else {
      out.toSend.push(parsed as ImportRow);
      if (status === 'warning') out.summary.warnings++;
      else out.summary.ready++;
    }
    if (barcodeNote) out.summary.duplicates++;
  });
  return out;
}
