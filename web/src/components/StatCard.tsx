import type { ReactNode } from 'react';

import './StatCard.css';

// Where a figure card stands: the summary row at the top of a money screen (`summary`), the figures
// of one record's screen (`detail`), a report (`report`), or the dashboard's headline row (`figure`,
// topped by a coloured rule).
export type StatVariant = 'summary' | 'detail' | 'report' | 'figure';
export type StatTone = 'success' | 'warning' | 'danger';

export interface StatCardProps {
  label: string;
  // The figure, already written out.
  value: ReactNode;
  variant?: StatVariant;
  // A unit after the figure in smaller type (the currency).
  unit?: string;
  // A line under the figure.
  note?: string;
  // The colour of the figure (of the rule on top, for `figure`).
  tone?: StatTone;
  // The headline figure of a summary row.
  highlight?: boolean;
  // A phone number or an address reads left to right in either language.
  ltr?: boolean;
  testId?: string;
  children?: ReactNode;
}

// A figure with its caption.
export function StatCard({ label, value, variant = 'summary', unit, note, tone, highlight, ltr, testId, children }: StatCardProps) {
  const dir = ltr ? 'ltr' : undefined;
  switch (variant) {
    case 'summary':
      return (
        <div className={highlight ? 'app-card stat-card stat-card-highlight' : 'app-card stat-card'} data-testid={testId}>
          <span>{label}</span>
          <strong className="tabular-nums" dir={dir}>
            {value}
          </strong>
        </div>
      );
    case 'detail':
      return (
        <div className="app-card stat-detail" data-testid={testId}>
          <small className="stat-label">{label}</small>
          <strong className={tone ? `stat-${tone}` : undefined} dir={dir}>
            {value}
          </strong>
        </div>
      );
    case 'report':
      return (
        <div className="app-card stat-report" data-testid={testId}>
          <span>{label}</span>
          <strong className={tone ? `tabular-nums stat-${tone}` : 'tabular-nums'} dir={dir}>
            {value}
            {unit && <small> {unit}</small>}
          </strong>
          {note !== undefined && <small>{note}</small>}
        </div>
      );
    case 'figure':
      return (
        <div className={`app-card stat-figure stat-figure-${tone ?? 'primary'}`} data-testid={testId}>
          <span className="stat-label">{label}</span>
          <strong className="tabular-nums" dir={dir}>
            {value} {unit && <small>{unit}</small>}
          </strong>
          {note && <span className="stat-figure-note">{note}</span>}
          {children}
        </div>
      );
  }
}

// The row of summary figures: three columns, one in a narrow window.
export function StatCards({ children }: { children: ReactNode }) {
  return <div className="stat-cards">{children}</div>;
}
