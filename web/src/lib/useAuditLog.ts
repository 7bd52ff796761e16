// The interface-side audit entry a screen writes after a successful change. It never reaches the
// screen: with nobody signed in nothing is written, and a failure is only logged to the console.
import { useCallback } from 'react';

import { writeAuditLog } from './api';
import { isSignedIn, readStoredAuth } from './authStorage';

export function logAudit(action: string, entityType: string, entityId: string, changesJson: string | null = null): Promise<void> {
  const auth = readStoredAuth();
  if (!isSignedIn(auth) || !auth.user) return Promise.resolve();
  return writeAuditLog(auth.user.id, { action, entity_type: entityType, entity_id: entityId, changes_json: changesJson }).then(
    () => undefined,
    (e: unknown) => console.error('Audit log write failed:', e),
  );
}

export function useAuditLog(): { log: typeof logAudit } {
  return { log: useCallback(logAudit, []) };
}
