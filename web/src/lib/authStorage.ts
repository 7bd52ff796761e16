// The remembered sign-in, kept in browser storage under `qev-auth`. The command layer reads it
// afresh for every call, so a sign-in or sign-out takes effect with the very next command.

import type { Role, User } from './commands.gen';

export type { Role, User } from './commands.gen';

export const AUTH_STORAGE_KEY = 'qev-auth';

export interface AuthRecord {
  user: User | null;
  role: Role | null;
  permissions: string[];
  token: string | null;
  tenant_id: string;
  isAuthenticated: boolean;
}

export function firstStartRecord(): AuthRecord {
  return { user: null, role: null, permissions: [], token: null, tenant_id: 'default-tenant', isAuthenticated: false };
}

export function signedOutRecord(): AuthRecord {
  return { ...firstStartRecord(), tenant_id: '' };
}

// Signed in means all three: the flag, a user and a token. Anything less is a stale or forged record.
export function isSignedIn(record: AuthRecord | null | undefined): boolean {
  return !!record && record.isAuthenticated === true && !!record.user && !!record.token;
}

function storage(): Storage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}

// The stored record, or the first-start record when nothing valid is stored.
export function readStoredAuth(): AuthRecord {
  const text = storage()?.getItem(AUTH_STORAGE_KEY) ?? null;
  if (text === null) return firstStartRecord();
  try {
    const parsed: unknown = JSON.parse(text);
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return firstStartRecord();
    const r = parsed as Partial<AuthRecord>;
    return {
      user: r.user ?? null,
      role: r.role ?? null,
      permissions: Array.isArray(r.permissions) ? r.permissions : [],
      token: r.token ?? null,
      tenant_id: typeof r.tenant_id === 'string' ? r.tenant_id : 'default-tenant',
      isAuthenticated: r.isAuthenticated === true,
    };
  } catch {
    return firstStartRecord();
  }
}

export function writeStoredAuth(record: AuthRecord): void {
  // Only the listed fields: a password can never slip in through a wider object.
  const { user, role, permissions, token, tenant_id, isAuthenticated } = record;
  storage()?.setItem(AUTH_STORAGE_KEY, JSON.stringify({ user, role, permissions, token, tenant_id, isAuthenticated }));
}

export function removeStoredAuth(): void {
  storage()?.removeItem(AUTH_STORAGE_KEY);
}
