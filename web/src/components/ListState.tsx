import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { errorText } from '../lib/errors';
import './ListState.css';

export interface ListStateProps {
  loading: boolean;
  // A failed load: the back end's own text is shown as it came.
  error?: unknown;
  // No rows to show.
  empty: boolean;
  // The empty state's heading; "لا توجد نتائج" (common.noResults) when not given.
  emptyTitle?: string;
  // A line under the heading and an action (e.g. "add the first one").
  emptyHint?: string;
  emptyAction?: ReactNode;
  // The class of every state, for the screen's own spacing, and the empty box's own (e.g. "app-card").
  className?: string;
  boxClassName?: string;
  // A tighter empty box, for a list inside a panel.
  compact?: boolean;
  // Loading and empty drawn as a card of their own, in the place of a whole report.
  card?: boolean;
  emptyTestId?: string;
  // The list itself, shown when it is neither loading, failed nor empty.
  children?: ReactNode;
}

// The states every list passes through: loading, failed, empty, and the list itself. An empty list
// with neither a hint nor an action is one quiet line; with either it is a small box.
export function ListState({
  loading,
  error,
  empty,
  emptyTitle,
  emptyHint,
  emptyAction,
  className,
  boxClassName,
  compact,
  card,
  emptyTestId,
  children,
}: ListStateProps) {
  const { t } = useTranslation();
  const cls = (kind: string) => ['list-state', kind, className].filter(Boolean).join(' ');
  if (loading && card) return <div className="app-card list-state-card">{t('common.loading')}</div>;
  if (loading) return <p className={cls('list-state-loading')}>{t('common.loading')}</p>;
  if (error !== undefined && error !== null)
    return (
      <p className={cls('list-state-error')} role="alert">
        {errorText(error)}
      </p>
    );
  if (!empty) return <>{children}</>;
  const title = emptyTitle ?? t('common.noResults');
  if (card)
    return (
      <div className="app-card list-state-card" data-testid={emptyTestId}>
        <span className="list-state-badge" aria-hidden="true">
          i
        </span>
        <strong>{title}</strong>
        {emptyHint && <span>{emptyHint}</span>}
        {emptyAction}
      </div>
    );
  if (!emptyHint && !emptyAction) return <p className={cls('list-state-empty')}>{title}</p>;
  return (
    <div className={[cls('list-state-box'), compact && 'list-state-compact', boxClassName].filter(Boolean).join(' ')}>
      <h3>{title}</h3>
      {emptyHint && <p>{emptyHint}</p>}
      {emptyAction}
    </div>
  );
}
