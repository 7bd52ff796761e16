// CSV downloads built entirely in the page, written by papaparse. Spreadsheet programs run a cell
// that starts with = + - @, a tab or a carriage return as a formula, so such text cells get a
// leading apostrophe (and quotes); numbers are left alone, so a negative amount stays a number.
import Papa from 'papaparse';

export type CsvValue = string | number | boolean | null | undefined;
export type CsvRecord = Record<string, CsvValue>;

// papaparse's own pattern stops at a line break (`.*$` without the multi-line flag), so "=1\n2"
// would pass unguarded: only the first character matters.
const FORMULA_START = /^[=+\-@\t\r]/;

// The file's text without the byte-order mark: the header row, then one line per record, lines
// joined by "\n", no final break; a cell holding a comma, a quote or any line break is quoted.
export function buildCsv(records: CsvRecord[], columns?: string[]): string {
  const cols = columns ?? Object.keys(records[0] ?? {});
  return Papa.unparse(
    { fields: cols, data: records.map((r) => cols.map((c) => r[c] ?? null)) },
    { newline: '\n', escapeFormulae: FORMULA_START, header: true },
  );
}

// Money columns are written in major units as a plain number (1550 → 15.5).
export function csvMoney(minor: number): number {
  return minor / 100;
}

export function exportCsv(fileName: string, records: CsvRecord[], columns?: string[]): void {
  if (records.length === 0) return;
  const blob = new Blob(['\uFEFF' + buildCsv(records, columns)], { type: 'text/csv;charset=utf-8;' });
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = `${fileName}.csv`;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
}
