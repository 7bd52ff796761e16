import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { useSyncError } from '../../lib/syncError';
import { branchLabel, formatClock } from '../../lib/format';
import { currentBranchId } from '../../lib/scope';

export const CLOCK_TICK_MS = 60_000;

export function StatusFooter() {
  const { i18n } = useTranslation();
  const { syncError } = useSyncError();
  const [now, setNow] = useState(() => new Date());

  useEffect(() => {
    const id = setInterval(() => setNow(new Date()), CLOCK_TICK_MS);
    return () => clearInterval(id);
  }, []);

  return (
    <footer className="status-footer">
      <strong>KAV Vavarazi v4</strong>
      <span>{'Branch: ' + branchLabel(currentBranchId())}</span>
      {syncError && (
        <span className="sync-error" data-testid="sync-error">
          <span className="sync-error-dot" aria-hidden="true" />
          فشل المزامنة
        </span>
      )}
      {/* Left to right in both languages: date, time, then the AM/PM mark. */}
      <span className="status-clock tabular-nums" dir="ltr">
        {formatClock(now, i18n.language)}
      </span>
    </footer>
  );
}
