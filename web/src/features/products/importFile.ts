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

// What a sheet stores for one cell: its kind ('n' a number, 's' a text, ...), value and shown text.
export interface SheetCell {
  t?: string;
  v?: unknown;
  w?: string;
}

// A cell as text. A whole number is taken as its digits, because that is what was typed: a
// spreadsheet shows a 13-digit barcode as "6.29E+12" and a code formatted "0.0" with a ".0", and
// neither can be scanned. A number shown as digits only keeps them, leading zeros of a padded
// format included. Any other cell is taken as it is shown.
export function cellText(cell: SheetCell | undefined): string {
  if (!cell || cell.v === undefined || cell.v === null) return '';
  if (cell.t === 'n' && typeof cell.v === 'number' && Number.isFinite(cell.v)) {
    const shown = cell.w ?? '';
    if (/^\d+$/.test(shown)) return shown;
    if (Number.isInteger(cell.v)) return BigInt(cell.v).toString();
    return shown || String(cell.v);
  }
  return cell.w ?? String(cell.v);
}

export async function readSpreadsheet(buffer: ArrayBuffer): Promise<string[][]> {
  const XLSX = await import('@e965/xlsx');
  const wb = XLSX.read(buffer, { type: 'array', cellFormula: false, cellHTML: false, cellStyles: false, dense: true });
  const first = wb.SheetNames[0];
  if (first === undefined) throw new Error(FILE_MSG.noSheets);
  const sheet = wb.Sheets[first];
  const ref = sheet['!ref'];
  if (!ref) return [];
  const range = XLSX.utils.decode_range(ref);
  const data = (sheet['!data'] ?? []) as (SheetCell[] | undefined)[];
  const rows: string[][] = [];
  for (let r = range.s.r; r <= range.e.r; r++) {
    const src = data[r] ?? [];
    const row: string[] = [];
    for (let c = range.s.c; c <= range.e.c; c++) row.push(cellText(src[c]));
    if (row.some((v) => v !== '')) rows.push(row);
  }
  return rows;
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
