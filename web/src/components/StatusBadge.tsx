import type { ReactNode } from 'react';

import './controls.css';

export type BadgeVariant = 'success' | 'warning' | 'danger' | 'neutral' | 'info';

export function StatusBadge({ variant, children }: { variant: BadgeVariant; children: ReactNode }) {
  return <span className={`badge badge-${variant}`}>{children}</span>;
}
