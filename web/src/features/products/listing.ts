// The products list on the client: stock badge, three-state sort and paging. Pure functions, so
// the screen only holds state.
import type { BadgeVariant } from '../../components/StatusBadge';
import type { TableSort } from '../../components/DataTable';
import { missing, nextSort, textCollator, type Cell } from '../../lib/sorting';
import type { Product } from './types';

// ---- stock cell -------------------------------------------------------------------------------

// Defensive about missing figures: a row read from elsewhere may lack them.
export function stockBadge(p: { total_stock?: number | null; min_stock_level?: number | null }): { variant: BadgeVariant; text: string } {
  const s = Number(p.total_stock ?? 0) || 0;
  if (s <= 0) return { variant: 'danger', text: '0' };
  if (s <= Number(p.min_stock_level ?? 0)) return { variant: 'warning', text: String(s) };
  return { variant: 'success', text: String(s) };
}

// ---- sorting ----------------------------------------------------------------------------------

export type SortColumn = 'trade_name' | 'category' | 'sale_price' | 'total_stock';
export type SortState = TableSort<SortColumn>;

export const NO_SORT: SortState = { column: null, dir: 'asc' };
export { nextSort };

// Text columns are ranked once per loaded list: the distinct texts are sorted through the collator
// and every row then compares by a number. Asc, desc and the other direction reuse the ranks.
const rankCache = new WeakMap<readonly Product[], Map<SortColumn, Float64Array>>();

function rowKeys(rows: readonly Product[], column: SortColumn): Float64Array {
  let byColumn = rankCache.get(rows);
  if (!byColumn) rankCache.set(rows, (byColumn = new Map()));
  const cached = byColumn.get(column);
  if (cached) return cached;

  const keys = new Float64Array(rows.length);
  const values = rows.map((r) => r[column] as Cell);
  if (values.every((v) => missing(v) || typeof v === 'number')) {
    values.forEach((v, i) => (keys[i] = missing(v) ? NaN : (v as number)));
  } else {
    const distinct = [...new Set(values.filter((v) => !missing(v)).map(String))];
    distinct.sort(textCollator.compare);
    const rank = new Map<string, number>();
    let r = 0;
    distinct.forEach((text, i) => {
      if (i > 0 && textCollator.compare(distinct[i - 1], text) !== 0) r++;
      rank.set(text, r);
    });
    values.forEach((v, i) => (keys[i] = missing(v) ? NaN : (rank.get(String(v)) as number)));
  }
  byColumn.set(column, keys);
  return keys;
}

// The list in the chosen order; the loaded order when sorting is off. Stable, so equal cells keep
// the back end's order by trade name.
export function sortProducts(rows: readonly Product[], s: SortState): readonly Product[] {
  if (!s.column) return rows;
  const keys = rowKeys(rows, s.column);
  const sign = s.dir === 'desc' ? -1 : 1;
  const order = Array.from(rows.keys());
  order.sort((x, y) => {
    const a = keys[x];
    const b = keys[y];
    if (Number.isNaN(a)) return Number.isNaN(b) ? 0 : 1;
    if (Number.isNaN(b)) return -1;
    return sign * (a - b);
  });
  return order.map((i) => rows[i]);
}

// ---- paging: the shared rules of lib/paging.ts --------------------------------------------------

export { PAGE_SIZE, pageButtons, pageCount, pageRange, pageSlice } from '../../lib/paging';
