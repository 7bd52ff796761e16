// CSV downloads built entirely in the page. Spreadsheet programs run a cell that starts with
// = + - @ as a formula, so such text cells get a leading apostrophe; numbers are left alone, so a
// negative amount stays a number.

export type CsvValue = string | number | boolean | null | undefined;
export type CsvRecord = Record<string, CsvValue>;

const FORMULA_START = /^[=+\-@]/;

function cellText(value: CsvValue): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return FORMULA_START.test(value) ? `'${value}` : value;
  return String(value);
}

function quote(text: string): string {
  return /[",\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

// The file's text without the byte-order mark: header unquoted, lines joined by "\n", no final break.
export function buildCsv(records: CsvRecord[], columns?: string[]): string {
  const cols = columns ?? Object.keys(records[0] ?? {});
  const lines = [cols.join(',')];
  for (const r of records) lines.push(cols.map((c) => quote(cellText(r[c]))).join(','));
  return lines.join('\n');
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
