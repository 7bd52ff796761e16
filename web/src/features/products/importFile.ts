// Reading a product import file into a header line and data rows of text cells. CSV goes
// through papaparse; spreadsheets through a SheetJS build, loaded only when one is chosen. Cells
// are taken as they are displayed: formulas are never evaluated, only their stored results read.
import Papa from 'papaparse';
import { IMPORT_FILE_TEXTS } from '../../lib/fixedTexts';

export const MAX_FILE_BYTES = 10 * 1024 * 1024;
export const MAX_IMPORT_ROWS = 50000;

export const FILE_MSG = IMPORT_FILE_TEXTS;

export interface ImportTable {
  headers: string[];
  rows: string[][];
}

// Strict UTF-8 (a leading byte-order mark dropped); any invalid sequence means the whole file was
// saved in the Arabic Windows code page.
export function decodeCsvBytes(bytes: Uint8Array): string {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return new TextDecoder('windows-1256').decode(bytes);
  }
}

// Rows as arrays of cells. A file of one column has no delimiter to detect; papaparse then falls
// back to the comma, which is right, so that one complaint is not an error.
export function parseCsvText(text: string): string[][] {
  const r = Papa.parse<string[]>(text, { header: false, quoteChar: '"', skipEmptyLines: 'greedy' });
  const errors = r.errors.filter((e) => e.code !== 'UndetectableDelimiter');
  if (errors.length > 0) throw new Error(errors[0].message || FILE_MSG.badCsv);
  return r.data;
}

export async function readSpreadsheet(buffer: ArrayBuffer): Promise<string[][]> {
  const XLSX = await import('@e965/xlsx');
  const wb = XLSX.read(buffer, { type: 'array', cellFormula: false, cellHTML: false, cellStyles: false, dense: true });
  const first = wb.SheetNames[0];
  if (first === undefined) throw new Error(FILE_MSG.noSheets);
  const rows = XLSX.utils.sheet_to_json<unknown[]>(wb.Sheets[first], { header: 1, raw: false, defval: '', blankrows: false });
  return rows.map((r) => r.map((c) => (c === null || c === undefined ? '' : String(c))));
}

// First row → headers ("Column N" for a blank one); every other row is cut or padded to the
// headers. Rows with nothing in them are dropped.
export function toImportTable(cells: readonly (readonly unknown[])[]): ImportTable {
  if (cells.length === 0) throw new Error(FILE_MSG.empty);
  const headers = Array.from(cells[0], (c, i) => String(c ?? '').trim() || `Column ${i + 1}`);
  const rows: string[][] = [];
  for (let r = 1; r < cells.length; r++) {
    const src = cells[r];
    const row = headers.map((_, i) => String(src[i] ?? '').trim());
    if (row.some((v) => v !== '')) rows.push(row);
  }
  if (rows.length === 0) throw new Error(FILE_MSG.noData);
  if (rows.length > MAX_IMPORT_ROWS) throw new Error(FILE_MSG.tooManyRows);
  return { headers, rows };
}

export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

// The whole read of a chosen file. The size is checked before a byte is read.
export async function readImportFile(file: Pick<File, 'name' | 'size' | 'arrayBuffer'>): Promise<ImportTable> {
  if (file.size > MAX_FILE_BYTES) throw new Error(FILE_MSG.tooLarge);
  const ext = fileExtension(file.name);
  if (ext === 'csv') return toImportTable(parseCsvText(decodeCsvBytes(new Uint8Array(await file.arrayBuffer()))));
  if (ext === 'xlsx' || ext === 'xls') return toImportTable(await readSpreadsheet(await file.arrayBuffer()));
  throw new Error(FILE_MSG.unsupported);
}
