// The periodic work of a signed-in application: the table sync and the pending-update check. Both
// start at sign-in (or at start-up with a verified remembered sign-in), restart with a new sign-in
// and stop at sign-out. Failures are swallowed; the sync only marks the footer.
import { useEffect } from 'react';

import { checkPendingUpdate, syncAllTablesNow } from '../lib/api';

export const TABLE_SYNC_MS = 300_000;
export const UPDATE_CHECK_MS = 86_400_000;

// The back end's refusals when no owner server or no token is set. A pharmacy that never set up
// sync is not failing to sync, so these leave the footer clear; every other failure marks it.
export const UNCONFIGURED_SYNC_REFUSALS: readonly string[] = ['لم يتم تكوين QEV_OWNER_SYNC_ENDPOINT', 'لم يتم تكوين QEV_OWNER_SYNC_TOKEN'];

export const isSyncFailure = (rejection: unknown) => !(typeof rejection === 'string' && UNCONFIGURED_SYNC_REFUSALS.includes(rejection));

export function useBackgroundWork(signedIn: boolean, token: string | null, setSyncError: (failed: boolean) => void): void {
  useEffect(() => {
    if (!signedIn) return;
    const sync = () => {
      syncAllTablesNow().then(
        () => setSyncError(false),
        (e: unknown) => setSyncError(isSyncFailure(e)),
      );
    };
    const checkUpdate = () => {
      checkPendingUpdate().catch(() => undefined);
    };
    sync();
    checkUpdate();
    const syncTimer = setInterval(sync, TABLE_SYNC_MS);
    const updateTimer = setInterval(checkUpdate, UPDATE_CHECK_MS);
    return () => {
      clearInterval(syncTimer);
      clearInterval(updateTimer);
    };
  }, [signedIn, token, setSyncError]);
}
