// The sidebar's items in order. Separators are decided on the full list, so a hidden item takes
// its separator with it and a cashier's short list shows none.
export type NavGroup = 'core' | 'ops' | 'admin';

export interface NavItem {
  key: string;
  path: string;
  group: NavGroup;
  hiddenForCashier: boolean;
  // A link its screen would only bounce back from is not offered.
  permission?: string;
}

export const NAV_ITEMS: NavItem[] = [
  { key: 'dashboard', path: '/dashboard', group: 'core', hiddenForCashier: false },
  { key: 'pos', path: '/pos', group: 'core', hiddenForCashier: false },
  { key: 'sales', path: '/sales', group: 'ops', hiddenForCashier: true },
  { key: 'purchases', path: '/purchases', group: 'ops', hiddenForCashier: true },
  { key: 'products', path: '/products', group: 'ops', hiddenForCashier: true },
  { key: 'warehouse', path: '/warehouse', group: 'ops', hiddenForCashier: true },
  { key: 'expenses', path: '/expenses', group: 'ops', hiddenForCashier: true },
  { key: 'accounts', path: '/accounts', group: 'ops', hiddenForCashier: true },
  { key: 'reports', path: '/reports', group: 'admin', hiddenForCashier: true },
  { key: 'settings', path: '/settings', group: 'admin', hiddenForCashier: false, permission: 'settings' },
];

export interface ShownNavItem extends NavItem {
  separatorBefore: boolean;
}

export function shownNavItems(roleName: string | null | undefined, permissions: readonly string[]): ShownNavItem[] {
  const cashier = roleName === 'cashier';
  const out: ShownNavItem[] = [];
  NAV_ITEMS.forEach((item, i) => {
    if (cashier && item.hiddenForCashier) return;
    if (item.permission && !permissions.includes(item.permission)) return;
    out.push({ ...item, separatorBefore: i > 0 && NAV_ITEMS[i - 1].group !== item.group });
  });
  return out;
}

export function isActivePath(current: string, itemPath: string): boolean {
  return current.startsWith(itemPath);
}
