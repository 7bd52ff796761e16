// Route guards. Every redirect replaces the history entry, so Back never returns to a refused page.
import type { ReactNode } from 'react';
import { Navigate } from 'react-router';

import { isSignedIn } from '../lib/authStorage';
import { useAuth } from '../lib/auth';

export const STAFF_ROLES = ['owner', 'manager', 'pharmacist', 'admin'];

export function RequireAuth({ children }: { children: ReactNode }) {
  const auth = useAuth();
  return isSignedIn(auth) ? <>{children}</> : <Navigate to="/login" replace />;
}

// A user without a role record passes; any role outside the list lands on the point of sale.
export function RoleGate({ allowed = STAFF_ROLES, children }: { allowed?: string[]; children: ReactNode }) {
  const { role } = useAuth();
  if (role && !allowed.includes(role.name)) return <Navigate to="/pos" replace />;
  return <>{children}</>;
}

export function PermissionGate({ permission, children }: { permission: string; children: ReactNode }) {
  const { permissions } = useAuth();
  return permissions.includes(permission) ? <>{children}</> : <Navigate to="/dashboard" replace />;
}

export function Fallback() {
  const auth = useAuth();
  return <Navigate to={isSignedIn(auth) ? '/dashboard' : '/login'} replace />;
}
