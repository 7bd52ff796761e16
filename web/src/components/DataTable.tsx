import type { ReactNode } from 'react';
import { ArrowDown, ArrowUp, ArrowUpDown } from 'lucide-react';

import './DataTable.css';

export type SortDir = 'asc' | 'desc';

export interface TableSort<S extends string> {
  column: S | null;
  dir: SortDir;
}

export interface Column<T, S extends string = string> {
  key: string;
  header: ReactNode;
  cell: (row: T) => ReactNode;
  // The class of the column's cells.
  className?: string;
  // Sortable by this column when the table is given onSort.
  sortKey?: S;
  // A long free text (a name, a description): cut to one line with an ellipsis, the whole text in
  // the cell's tooltip.
  truncate?: (row: T) => string;
}

export interface RowActions<T> {
  header: ReactNode;
  render: (row: T) => ReactNode;
  // Shown only while the row is hovered or holds the focus.
  onHover?: boolean;
}

export interface DataTableProps<T, S extends string = string> {
  columns: readonly Column<T, S>[];
  rows: readonly T[];
  rowKey: (row: T) => string;
  // Extra attributes of a row, such as data-product-id.
  rowAttributes?: (row: T) => Record<`data-${string}`, string>;
  onRowClick?: (row: T) => void;
  selectedKey?: string | null;
  actions?: RowActions<T>;
  sort?: TableSort<S>;
  onSort?: (column: S) => void;
  // "list": small caps header, rows without a last rule; "catalogue": roomier header, denser rows.
  look?: 'list' | 'catalogue';
  // The class of the scrolling wrapper (e.g. "app-panel").
  className?: string;
  testId?: string;
}

function SortHeader<S extends string>({ column, label, sort, onSort }: { column: S; label: ReactNode; sort: TableSort<S>; onSort: (c: S) => void }) {
  const active = sort.column === column;
  const Icon = !active ? ArrowUpDown : sort.dir === 'asc' ? ArrowUp : ArrowDown;
  return (
    <th aria-sort={active ? (sort.dir === 'asc' ? 'ascending' : 'descending') : undefined}>
      <button type="button" className="data-table-sort" onClick={() => onSort(column)} data-sort={column}>
        {label}
        <Icon size={14} className={active ? undefined : 'idle'} aria-hidden="true" />
      </button>
    </th>
  );
}

// A list of records as a table: a header that stays in view while the rows scroll, optional sorting
// by column, a selectable row and a cell of row actions that never selects the row. The actions
// column sticks to the end side, so a table wider than its card (a small window, English labels)
// keeps its buttons in view without sideways scrolling.
export function DataTable<T, S extends string = string>({
  columns,
  rows,
  rowKey,
  rowAttributes,
  onRowClick,
  selectedKey,
  actions,
  sort,
  onSort,
  look = 'list',
  className,
  testId,
}: DataTableProps<T, S>) {
  const rowClass = ['data-table-row'];
  if (onRowClick) rowClass.push('clickable');
  const tableClass = ['data-table', `data-table-${look}`];
  if (onRowClick || actions) tableClass.push('data-table-rows-hover');
  if (actions?.onHover) tableClass.push('data-table-hover-actions');
  return (
    <div className={className ? `data-table-wrap ${className}` : 'data-table-wrap'}>
      <table className={tableClass.join(' ')} data-testid={testId}>
        <thead>
          <tr>
            {columns.map((c) =>
              c.sortKey !== undefined && sort && onSort ? (
                <SortHeader key={c.key} column={c.sortKey} label={c.header} sort={sort} onSort={onSort} />
              ) : (
                <th key={c.key}>{c.header}</th>
              ),
            )}
            {actions && <th className="data-table-actions-cell">{actions.header}</th>}
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => {
            const key = rowKey(row);
            const selected = selectedKey != null && key === selectedKey;
            return (
              <tr
                key={key}
                className={selected ? `${rowClass.join(' ')} selected` : rowClass.join(' ')}
                onClick={onRowClick ? () => onRowClick(row) : undefined}
                {...rowAttributes?.(row)}
              >
                {columns.map((c) =>
                  c.truncate ? (
                    <td key={c.key} className={c.className ? `${c.className} data-table-truncate` : 'data-table-truncate'} title={c.truncate(row)}>
                      {c.cell(row)}
                    </td>
                  ) : (
                    <td key={c.key} className={c.className}>
                      {c.cell(row)}
                    </td>
                  ),
                )}
                {actions && (
                  <td className="data-table-actions-cell" onClick={(e) => e.stopPropagation()}>
                    <div className="data-table-actions">{actions.render(row)}</div>
                  </td>
                )}
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
