import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import type { Column } from './DataTable';
import { ActiveFilterBar, activeFilter, ActiveRecordTable, type ActiveTexts } from './RecordList';
import { ActiveBadge } from './StatusBadge';
import { useLatestLoad, type LoadFailure } from '../lib/useLatestLoad';

export interface ActiveRecord {
  id: string;
  is_active: boolean;
}

export interface ActiveRecords<T extends ActiveRecord> {
  search: string;
  setSearch: (text: string) => void;
  status: string;
  setStatus: (status: string) => void;
  rows: T[];
  loading: boolean;
  refresh: () => void;
  toggle: (row: T) => void;
}

// The rows of a list of records that can be switched off (customers, suppliers) and its filters:
// the search, the status choice and the screen's own `deps` reload it, and so does a switch.
export function useActiveRecords<T extends ActiveRecord>(
  load: (search: string, active: boolean | null) => Promise<T[]>,
  switchActive: (id: string) => Promise<unknown>,
  deps: readonly unknown[],
  onError: LoadFailure,
): ActiveRecords<T> {
  const [search, setSearch] = useState('');
  const [status, setStatus] = useState('');
  const { data, loading, refresh } = useLatestLoad(() => load(search, activeFilter(status)), [search, status, ...deps], onError);
  const toggle = (row: T) => void switchActive(row.id).then(refresh, (e: unknown) => onError(e));
  return { search, setSearch, status, setStatus, rows: data ?? [], loading, refresh, toggle };
}

// The screen of such a list: the filter bar with the screen's own `controls`, the table with the
// status column last (a row opens its record), and the count under it; `children` (dialogs, the
// toast) follow. `look` prefixes the CSS classes (<look>-screen, -filters, -muted), `name` the
// test ids (<name>-list, -search, -table).
export function ActiveRecordScreen<T extends ActiveRecord>({
  list,
  look,
  name,
  count,
  texts,
  statusLabel,
  columns,
  onOpen,
  controls,
  children,
}: {
  list: ActiveRecords<T>;
  look: string;
  name: string;
  // The count under the table, in words with the language's plural form ("3 customers").
  count: (n: number) => string;
  texts: ActiveTexts;
  statusLabel?: string;
  columns: Column<T>[];
  onOpen: (row: T) => void;
  controls: ReactNode;
  children?: ReactNode;
}) {
  const { t } = useTranslation();
  const status: Column<T> = {
    key: 'status',
    header: t('products.status'),
    cell: (r) => <ActiveBadge active={r.is_active} activeText={texts.active} inactiveText={texts.inactive} />,
  };
  return (
    <div className={`${look}-screen`} data-testid={`${name}-list`}>
      <ActiveFilterBar
        className={`${look}-filters`}
        search={list.search}
        onSearch={list.setSearch}
        searchTestId={`${name}-search`}
        status={list.status}
        onStatus={list.setStatus}
        texts={texts}
        statusLabel={statusLabel}
      >
        {controls}
      </ActiveFilterBar>
      <ActiveRecordTable
        loading={list.loading}
        rows={list.rows}
        columns={[...columns, status]}
        texts={texts}
        onOpen={onOpen}
        onToggle={list.toggle}
        testId={`${name}-table`}
      />
      <small className={`${look}-muted`}>{count(list.rows.length)}</small>
      {children}
    </div>
  );
}
