import type { ReactNode } from 'react';
import { DayInput } from './DayInput';
import { ArrowRight } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';

import type { BadgeVariant } from './StatusBadge';
import { Button } from './Button';
import { ChoiceButtons } from './ChoiceButtons';
import { StatusBadge } from './StatusBadge';
import { PlainTable } from './PlainTable';
import { formatDate } from '../lib/format';
import { formatMoney } from '../lib/money';
import './DetailScreen.css';

// The screen of one record (a customer, a supplier): "loading" until the first answer, "no results"
// when there is none, else the screen itself. The toast stays mounted in every state.
export function DetailScreen<T>({
  data,
  loading,
  testId,
  toast,
  children,
}: {
  data: T | null;
  loading: boolean;
  testId: string;
  toast: ReactNode;
  children: (data: T) => ReactNode;
}) {
  const { t } = useTranslation();
  if (loading && !data) return <div className="app-card detail-panel">{t('common.loading')}</div>;
  if (!data)
    return (
      <div className="app-card detail-panel">
        {t('common.noResults')}
        {toast}
      </div>
    );
  return (
    <div className="detail-screen" data-testid={testId}>
      {children(data)}
      {toast}
    </div>
  );
}

// Back, the record's name over a line of what the screen shows, its status and the main command.
export function DetailHeader({ title, subtitle, badge, action }: { title: string; subtitle: string; badge: ReactNode; action: ReactNode }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  return (
    <div className="detail-head">
      <Button variant="icon" className="detail-back" aria-label={t('common.back')} onClick={() => void navigate(-1)}>
        <ArrowRight size={18} aria-hidden="true" />
      </Button>
      <div>
        <h1 className="detail-title">{title}</h1>
        <small className="detail-muted">{subtitle}</small>
      </div>
      {badge}
      {action}
    </div>
  );
}

// A row of four figures (two in a narrow window).
export function DetailCards({ children }: { children: ReactNode }) {
  return <div className="detail-cards">{children}</div>;
}

export interface DetailTab<K extends string> {
  key: K;
  label: string;
  testId?: string;
}

export function DetailTabs<K extends string>({ tabs, value, onChange }: { tabs: DetailTab<K>[]; value: K; onChange: (key: K) => void }) {
  return (
    <div className="detail-tabs">
      <ChoiceButtons choices={tabs} value={value} onChange={onChange} look="detail-tab" mark="line" />
    </div>
  );
}

// The from/to days of a statement, each under its visible label; an empty one leaves that end open.
export function DateRange({ from, to, onFrom, onTo }: { from: string; to: string; onFrom: (day: string) => void; onTo: (day: string) => void }) {
  const { t } = useTranslation();
  return (
    <div className="detail-dates">
      <label className="detail-date">
        <span>{t('common.dateFrom')}</span>
        <DayInput className="app-input" value={from} onChange={(day) => onFrom(day)} />
      </label>
      <label className="detail-date">
        <span>{t('common.dateTo')}</span>
        <DayInput className="app-input" value={to} onChange={(day) => onTo(day)} />
      </label>
    </div>
  );
}

// A plain table of a detail tab, "no results" when empty. `cells` gives a row's cells in the
// order of `headers`.
export function DetailTable<R>({
  rows,
  headers,
  cells,
  rowKey,
  onRowClick,
  testId,
}: {
  rows: R[];
  headers: string[];
  cells: (row: R) => ReactNode[];
  rowKey: (row: R, index: number) => string | number;
  onRowClick?: (row: R) => void;
  testId?: string;
}) {
  const { t } = useTranslation();
  if (rows.length === 0) return <div className="detail-muted">{t('common.noResults')}</div>;
  return (
    <PlainTable className="plain-table detail-table" testId={testId} headers={headers}>
      {rows.map((r, i) => (
        <tr key={rowKey(r, i)} className={onRowClick ? 'detail-link' : undefined} onClick={onRowClick && (() => onRowClick(r))}>
          {cells(r).map((c, j) => (
            <td key={j}>{c}</td>
          ))}
        </tr>
      ))}
    </PlainTable>
  );
}

export interface StatementLine {
  date: string;
  description: string;
  debit: number;
  credit: number;
  running_balance: number;
}

// A running statement: each line's kind as a badge before its description, debit and credit shown
// only where non-zero. `headers` are date, description, debit, credit and balance.
export function StatementTable<R extends StatementLine>({
  rows,
  headers,
  kind,
  testId,
}: {
  rows: R[];
  headers: [string, string, string, string, string];
  kind: (row: R) => { variant: BadgeVariant; label: string };
  testId: string;
}) {
  return (
    <DetailTable
      rows={rows}
      headers={headers}
      rowKey={(_, i) => i}
      testId={testId}
      cells={(r) => {
        const k = kind(r);
        return [
          formatDate(r.date),
          <>
            <StatusBadge variant={k.variant}>{k.label}</StatusBadge> {r.description}
          </>,
          r.debit > 0 ? <span className="detail-bad">{formatMoney(r.debit)}</span> : '',
          r.credit > 0 ? <span className="detail-primary">{formatMoney(r.credit)}</span> : '',
          formatMoney(r.running_balance),
        ];
      }}
    />
  );
}
