import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { useSyncError } from '../../lib/syncError';
import { getBranches } from '../../lib/api';
import type { BranchSummary } from '../../lib/commands.gen';
import { branchLabel, formatClock } from '../../lib/format';
import { currentBranchId } from '../../lib/scope';

export const CLOCK_TICK_MS = 60_000;

export function StatusFooter() {
  const { t, i18n } = useTranslation();
  const { syncError } = useSyncError();
  const [now, setNow] = useState(() => new Date());
  const [branches, setBranches] = useState<BranchSummary[]>([]);

  // Read once: the footer names the branch; an unread list only leaves the name out.
  useEffect(() => {
    let live = true;
    getBranches().then(
      (list) => live && setBranches(list),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  const branch = branchLabel(currentBranchId(), branches);

  useEffect(() => {
    const id = setInterval(() => setNow(new Date()), CLOCK_TICK_MS);
    return () => clearInterval(id);
  }, []);

  return (
    <footer className="status-footer">
      <strong>KAV Vavarazi v4</strong>
      {branch && <span data-testid="footer-branch">{t('app.branch', { name: branch })}</span>}
      {syncError && (
        <span className="sync-error" data-testid="sync-error">
          <span className="sync-error-dot" aria-hidden="true" />
          {t('app.syncFailed')}
        </span>
      )}
      {/* Left to right in both languages: date, time, then the AM/PM mark. */}
      <span className="status-clock tabular-nums" dir="ltr">
        {formatClock(now, i18n.language)}
      </span>
    </footer>
  );
}
