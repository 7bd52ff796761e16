// The tenant and branch every command is sent for, computed anew at each call: the signed-in
// user's, else the database's (asked once), else the fixed first-run fallbacks.
import { invoke } from './invoke';
import { isSignedIn, readStoredAuth } from './authStorage';

export const FALLBACK_TENANT = 'default-tenant';
export const FALLBACK_BRANCH = 'main-branch';

let dbTenant = '';
let dbBranch = '';
let pending: Promise<void> | null = null;

export function currentTenantId(): string {
  const auth = readStoredAuth();
  if (isSignedIn(auth) && auth.tenant_id) return auth.tenant_id;
  return dbTenant || FALLBACK_TENANT;
}

export function currentBranchId(): string {
  const auth = readStoredAuth();
  const branch = isSignedIn(auth) ? auth.user?.branch_id : null;
  if (branch) return branch;
  return dbBranch || FALLBACK_BRANCH;
}

// Asks `get_db_tenant_id` once per page; a failure settles on the fallbacks. Never rejects.
export function resolveDbTenant(): Promise<void> {
  if (dbTenant) return Promise.resolve();
  pending ??= invoke('get_db_tenant_id', {}).then(
    (r) => {
      dbTenant = r?.tenant_id || FALLBACK_TENANT;
      dbBranch = r?.branch_id || FALLBACK_BRANCH;
    },
    () => {
      dbTenant = FALLBACK_TENANT;
      dbBranch = FALLBACK_BRANCH;
    },
  );
  return pending;
}

// Forget what the database said (tests, and before asking again).
export function resetDbScope(): void {
  dbTenant = '';
  dbBranch = '';
  pending = null;
}

// Asks the database again: a restore hands the install to the restored pharmacy, whose tenant
// and main branch sign-in must then use. Never rejects.
export function refreshDbTenant(): Promise<void> {
  resetDbScope();
  return resolveDbTenant();
}
