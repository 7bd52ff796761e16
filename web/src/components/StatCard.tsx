import type { ReactNode } from 'react';

import './StatCard.css';

// A figure with its caption, as the summary rows at the top of the money screens show them; the
// highlighted one is the row's headline figure.
export function StatCard({ label, value, highlight, testId }: { label: string; value: string; highlight?: boolean; testId: string }) {
  return (
    <div className={highlight ? 'app-card stat-card stat-card-highlight' : 'app-card stat-card'} data-testid={testId}>
      <span>{label}</span>
      <strong className="tabular-nums">{value}</strong>
    </div>
  );
}

// The row of summary figures: three columns, one in a narrow window.
export function StatCards({ children }: { children: ReactNode }) {
  return <div className="stat-cards">{children}</div>;
}
