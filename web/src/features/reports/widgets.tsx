// The pieces every report tab is made of: the look of its empty state, stat cards, titled boxes,
// the report table, the utilisation bar and the statement lines.
import { DayInput } from '../../components/DayInput';
import type { ComponentType, Dispatch, ReactNode, SetStateAction } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';

import { ListState, type ListStateProps } from '../../components/ListState';
import { StatCard } from '../../components/StatCard';
import { exportCsv, type CsvRecord } from '../../lib/csv';
import { formatMoney } from '../../lib/money';
import { useLatestLoad, type LoadFailure } from '../../lib/useLatestLoad';
import { utilisation } from './reportsModel';

export type Accent = 'success' | 'danger' | 'warning';

// What an empty cell of a report shows.
export const dash = '—';

// How a report's loading and empty states look (ListState's cards): "no data" with its tip, or a
// heading of the report's own alone.
export function noData(t: TFunction, title?: string): Partial<ListStateProps> {
  return { card: true, emptyTestId: 'report-empty', emptyTitle: title ?? t('reports.noData'), emptyHint: title ? undefined : t('reports.emptyTip') };
}

// The tab of a report read once as it opens: the loading card while the answer comes, the empty
// card when it could not be read, else `View` drawn from the answer.
export function reportTab<T>(load: () => Promise<T>, View: ComponentType<{ data: T }>) {
  return function ReportTab({ onError }: { onError: LoadFailure }) {
    const { t } = useTranslation();
    const { data, loading } = useLatestLoad(load, [], onError);
    return (
      <ListState {...noData(t)} loading={loading} empty={!data}>
        {data && <View data={data} />}
      </ListState>
    );
  };
}

// A figure with its label; money carries the currency unless the card is a plain count.
export function ReportStat({ label, value, count, accent, testId }: { label: string; value: number; count?: boolean; accent?: Accent; testId?: string }) {
  const { t } = useTranslation();
  return (
    <StatCard
      variant="report"
      label={label}
      value={count ? value : formatMoney(value)}
      unit={count ? undefined : t('common.currency')}
      tone={accent}
      testId={testId}
    />
  );
}

export function StatRow({ children }: { children: ReactNode }) {
  return <div className="report-stats">{children}</div>;
}

export function TitledBox({
  title,
  variant = 'neutral',
  children,
  testId,
}: {
  title: string;
  variant?: 'danger' | 'warning' | 'neutral';
  children: ReactNode;
  testId?: string;
}) {
  return (
    <section className={`app-card report-box report-box-${variant}`} data-testid={testId}>
      <h3>{title}</h3>
      {children}
    </section>
  );
}

export interface ReportColumn<T> {
  header: string;
  cell: (row: T) => ReactNode;
  numeric?: boolean;
}

export function ReportTable<T>({ columns, rows, footer, testId }: { columns: ReportColumn<T>[]; rows: readonly T[]; footer?: ReactNode; testId?: string }) {
  return (
    <div className="report-table-wrap">
      <table className="report-table" data-testid={testId}>
        <thead>
          <tr>
            {columns.map((c) => (
              <th key={c.header} className={c.numeric ? 'num' : undefined}>
                {c.header}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((r, i) => (
            <tr key={i}>
              {columns.map((c) => (
                <td key={c.header} className={c.numeric ? 'num' : undefined}>
                  {c.cell(r)}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
        {footer && <tfoot>{footer}</tfoot>}
      </table>
    </div>
  );
}

export function UtilisationBar({ pct }: { pct: number }) {
  const u = utilisation(pct);
  return (
    <span className="report-util" data-testid="utilisation">
      <span className="report-util-track">
        <span className={`report-util-fill report-util-${u.tone}`} style={{ width: `${u.fill}%` }} />
      </span>
      <span className="tabular-nums">{u.label}</span>
    </span>
  );
}

// One line of a statement: a label at the start, an amount (with the currency) at the end.
export function MoneyLine({
  label,
  amount,
  percent,
  strong,
  muted,
  accent,
  big,
}: {
  label: string;
  amount?: number;
  percent?: number;
  strong?: boolean;
  muted?: boolean;
  accent?: Accent;
  big?: boolean;
}) {
  const { t } = useTranslation();
  const cls = ['report-line', strong && 'strong', muted && 'muted', big && 'big'].filter(Boolean).join(' ');
  return (
    <div className={cls}>
      <span>{label}</span>
      <span className={['tabular-nums', accent && `report-${accent}`].filter(Boolean).join(' ')}>
        {percent !== undefined ? `${percent.toFixed(1)}%` : `${formatMoney(amount ?? 0)} ${t('common.currency')}`}
      </span>
    </div>
  );
}

export const Rule = ({ heavy }: { heavy?: boolean }) => <hr className={heavy ? 'report-rule heavy' : 'report-rule'} />;

export const signAccent = (v: number): Accent => (v >= 0 ? 'success' : 'danger');

export interface Period {
  dateFrom: string;
  dateTo: string;
}

// The date pair and refresh of the period tabs.
export function PeriodBar({
  period,
  onPeriod,
  onRefresh,
  children,
}: {
  period: Period;
  onPeriod: Dispatch<SetStateAction<Period>>;
  onRefresh: () => void;
  children?: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <div className="app-card report-toolbar">
      {(
        [
          ['dateFrom', t('reports.dateFrom'), 'date-from'],
          ['dateTo', t('reports.dateTo'), 'date-to'],
        ] as const
      ).map(([key, label, testId]) => (
        <label key={key}>
          <span>{label}</span>
          <DayInput className="app-input field-input" value={period[key]} onChange={(day) => onPeriod((p) => ({ ...p, [key]: day }))} data-testid={testId} />
        </label>
      ))}
      {children}
      <button type="button" className="btn btn-secondary btn-md" onClick={onRefresh}>
        {t('reports.refresh')}
      </button>
    </div>
  );
}

// Saves a report's rows as a CSV file; the rows are built only on a press.
export function ExportButton({ fileName, records, className, testId }: { fileName: string; records: () => CsvRecord[]; className?: string; testId?: string }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      className={className ? `btn btn-secondary btn-md ${className}` : 'btn btn-secondary btn-md'}
      onClick={() => exportCsv(fileName, records())}
      data-testid={testId}
    >
      {t('reports.exportCsv')}
    </button>
  );
}
