import type { ReactNode } from 'react';
import { Eye, Power } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { IconAction } from './Button';
import { DataTable, type Column } from './DataTable';
import { ListState } from './ListState';

export interface ActiveTexts {
  all: string;
  active: string;
  inactive: string;
}

// The status choice's value as a filter: '' is every record.
export function activeFilter(status: string): boolean | null {
  return status === '' ? null : status === 'active';
}

// The bar above a list of records that can be switched off (customers, suppliers): the search, the
// status choice, then the screen's own controls (a checkbox, the add button).
export function ActiveFilterBar({
  className,
  search,
  onSearch,
  searchTestId,
  status,
  onStatus,
  texts,
  statusLabel,
  children,
}: {
  className: string;
  search: string;
  onSearch: (text: string) => void;
  searchTestId: string;
  status: string;
  onStatus: (status: string) => void;
  texts: ActiveTexts;
  statusLabel?: string;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <div className={`app-card ${className}`}>
      <input className="app-input" placeholder={t('common.search')} value={search} onChange={(e) => onSearch(e.target.value)} data-testid={searchTestId} />
      <select className="app-input" value={status} onChange={(e) => onStatus(e.target.value)} aria-label={statusLabel}>
        <option value="">{texts.all}</option>
        <option value="active">{texts.active}</option>
        <option value="inactive">{texts.inactive}</option>
      </select>
      {children}
    </div>
  );
}

// The list itself: a row opens its record; each row offers view and switch on/off.
export function ActiveRecordTable<T extends { id: string; is_active: boolean }>({
  loading,
  rows,
  columns,
  texts,
  onOpen,
  onToggle,
  testId,
}: {
  loading: boolean;
  rows: T[];
  columns: Column<T>[];
  texts: ActiveTexts;
  onOpen: (row: T) => void;
  onToggle: (row: T) => void;
  testId: string;
}) {
  const { t } = useTranslation();
  return (
    <ListState loading={loading} empty={rows.length === 0}>
      <DataTable
        columns={columns}
        rows={rows}
        rowKey={(r) => r.id}
        onRowClick={onOpen}
        className="app-card"
        testId={testId}
        actions={{
          header: t('common.actions'),
          render: (r) => <ViewToggleActions active={r.is_active} texts={texts} onView={() => onOpen(r)} onToggle={() => onToggle(r)} />,
        }}
      />
    </ListState>
  );
}

// A row's view and switch-on/off commands; the switch is labelled with the state it leads to.
export function ViewToggleActions({ active, texts, onView, onToggle }: { active: boolean; texts: ActiveTexts; onView: () => void; onToggle: () => void }) {
  const { t } = useTranslation();
  return (
    <>
      <IconAction label={t('common.view')} onClick={onView}>
        <Eye size={16} aria-hidden="true" />
      </IconAction>
      <IconAction label={active ? texts.inactive : texts.active} onClick={onToggle}>
        <Power size={16} aria-hidden="true" />
      </IconAction>
    </>
  );
}
