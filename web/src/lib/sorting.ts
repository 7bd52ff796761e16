// Client-side ordering of loaded lists: the header click cycle and the cell comparison every sortable
// table shares, so two screens never order the same texts differently.
import type { SortDir, TableSort } from '../components/DataTable';

// Built once: a collator per comparison (localeCompare) costs more than the comparison itself.
export const textCollator = new Intl.Collator('ar', { sensitivity: 'base', numeric: true });

// Header click: a new column sorts ascending; the sort column goes asc → desc → off (loaded order).
export function nextSort<S extends string>(s: TableSort<S>, column: S): TableSort<S> {
  if (s.column !== column) return { column, dir: 'asc' };
  if (s.dir === 'asc') return { column, dir: 'desc' };
  return { column: null, dir: 'asc' };
}

export type Cell = string | number | null | undefined;

export const missing = (v: Cell) => v === null || v === undefined;

// Missing values last in either direction, numbers numerically, anything else through the collator;
// descending turns round only the comparison of present values.
export function compareCells(a: Cell, b: Cell, dir: SortDir): number {
  if (missing(a)) return missing(b) ? 0 : 1;
  if (missing(b)) return -1;
  const r = typeof a === 'number' && typeof b === 'number' ? a - b : textCollator.compare(String(a), String(b));
  return dir === 'desc' ? -r : r;
}

// The rows in the chosen order (a stable sort), or as loaded when sorting is off.
export function sortRows<T, S extends string>(rows: readonly T[], sort: TableSort<S>, cell: (row: T, column: S) => Cell): T[] {
  const column = sort.column;
  if (column === null) return [...rows];
  return [...rows].sort((a, b) => compareCells(cell(a, column), cell(b, column), sort.dir));
}
