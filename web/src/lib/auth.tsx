// Who is signed in, remembered under `qev-auth` across reloads and restarts. Every change is
// written to storage before React re-renders, because the command layer reads the stored record
// for each call and the first call after a sign-in must already carry the user's tenant.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { clearAuthSession, getCurrentUser, login as loginCommand } from './api';
import { readStoredAuth, removeStoredAuth, signedOutRecord, writeStoredAuth, type AuthRecord } from './authStorage';

export interface AuthContextValue extends AuthRecord {
  // True while a remembered sign-in is being checked at start-up: guarded commands sent before the
  // check has restored the back end's session would be refused, so the application waits.
  verifying: boolean;
  login: (username: string, password: string) => Promise<void>;
  logout: () => void;
}

const AuthContext = createContext<AuthContextValue | null>(null);

export function AuthProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<AuthRecord>(() => {
    const stored = readStoredAuth();
    writeStoredAuth(stored);
    return stored;
  });
  const [verifying, setVerifying] = useState(() => state.isAuthenticated && !!state.user && !!state.token);
  const started = useRef(false);

  const commit = useCallback((next: AuthRecord) => {
    writeStoredAuth(next);
    setState(next);
  }, []);

  const logout = useCallback(() => {
    clearAuthSession().catch(() => undefined);
    removeStoredAuth();
    commit(signedOutRecord());
  }, [commit]);

  const login = useCallback(
    async (username: string, password: string) => {
      const r = await loginCommand(username, password);
      commit({
        user: r.user,
        role: r.role ?? null,
        permissions: Array.isArray(r.permissions) ? r.permissions : [],
        token: r.token,
        tenant_id: r.user.tenant_id,
        isAuthenticated: true,
      });
    },
    [commit],
  );

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    if (!state.isAuthenticated) return;
    if (!state.user || !state.token) {
      logout();
      return;
    }
    getCurrentUser(state.token).then(
      () => setVerifying(false),
      () => {
        logout();
        setVerifying(false);
      },
    );
    // Runs once, for the record found at start-up.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const value = useMemo(() => ({ ...state, verifying, login, logout }), [state, verifying, login, logout]);
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const ctx = useContext(AuthContext);
  if (!ctx) throw new Error('useAuth must be used within AuthProvider');
  return ctx;
}
