import type { ReactNode } from 'react';

import './controls.css';

export type BadgeVariant = 'success' | 'warning' | 'danger' | 'neutral' | 'info';

export function StatusBadge({ variant, children }: { variant: BadgeVariant; children: ReactNode }) {
  return <span className={`badge badge-${variant}`}>{children}</span>;
}

// Active records show a success badge, inactive ones a neutral one.
export function ActiveBadge({ active, activeText, inactiveText }: { active: boolean; activeText: string; inactiveText: string }) {
  return active ? <StatusBadge variant="success">{activeText}</StatusBadge> : <StatusBadge variant="neutral">{inactiveText}</StatusBadge>;
}
