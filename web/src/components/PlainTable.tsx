import type { ReactNode } from 'react';

import './PlainTable.css';

// A table laid out by hand: the header cells come from `headers` (an empty one for a column of
// buttons), the rows are drawn by the caller, for tables whose cells hold inputs or carry their own
// classes. `plain-table` is the quiet look of a small table in a panel. A list of records wants
// DataTable instead.
export function PlainTable({ className, testId, headers, children }: { className: string; testId?: string; headers: ReactNode[]; children: ReactNode }) {
  return (
    <table className={className} data-testid={testId}>
      <thead>
        <tr>
          {headers.map((h, i) => (
            <th key={i}>{h}</th>
          ))}
        </tr>
      </thead>
      <tbody>{children}</tbody>
    </table>
  );
}
