import { describe, expect, it } from 'vitest';

import { alertText, groupAlerts, type SystemAlert } from './alerts';
import { isActivePath, shownNavItems } from './navItems';

describe('sidebar items', () => {
  it.each([
    { role: 'cashier', permissions: ['pos'], keys: ['dashboard', 'pos'], separators: [] },
    {
      role: 'owner',
      permissions: ['pos', 'settings'],
      keys: ['dashboard', 'pos', 'sales', 'purchases', 'products', 'warehouse', 'expenses', 'accounts', 'reports', 'settings'],
      separators: ['sales', 'reports'],
    },
    // A role that may not open the settings gets no link that only bounces back.
    {
      role: 'pharmacist',
      permissions: ['pos', 'products', 'warehouse', 'purchases', 'reports'],
      keys: ['dashboard', 'pos', 'sales', 'purchases', 'products', 'warehouse', 'expenses', 'accounts', 'reports'],
      separators: ['sales', 'reports'],
    },
    {
      role: null,
      permissions: ['settings'],
      keys: ['dashboard', 'pos', 'sales', 'purchases', 'products', 'warehouse', 'expenses', 'accounts', 'reports', 'settings'],
      separators: ['sales', 'reports'],
    },
  ])('$role', ({ role, permissions, keys, separators }) => {
    const items = shownNavItems(role, permissions);
    expect(items.map((i) => i.key)).toEqual(keys);
    expect(items.filter((i) => i.separatorBefore).map((i) => i.key)).toEqual(separators);
  });

  it('is active by path prefix', () => {
    expect(isActivePath('/purchases/12/edit', '/purchases')).toBe(true);
    expect(isActivePath('/pos', '/products')).toBe(false);
  });
});

describe('alert groups', () => {
  const alert = (id: string, notification_type: string): SystemAlert => ({
    id,
    notification_type,
    severity: 'warning',
    title: id,
    message: '',
    is_read: false,
    created_at: '',
  });

  it('orders the groups, keeps arrival order inside them and puts unknown types last without heading', () => {
    const list = [alert('a', 'other'), alert('b', 'update_available'), alert('c', 'supplier_overdue'), alert('d', 'expired'), alert('e', 'low_stock')];
    expect(groupAlerts(list, true).map((g) => [g.heading, g.alerts.map((a) => a.id)])).toEqual([
      ['المخزون', ['d', 'e']],
      ['المدفوعات', ['c']],
      ['النظام', ['b']],
      [null, ['a']],
    ]);
    expect(groupAlerts(list, false).map((g) => g.heading)).toEqual(['Inventory', 'Payments', 'System', null]);
  });
});

describe('alert texts', () => {
  it.each([
    {
      name: 'both languages, Arabic page',
      a: { title: 'Low stock', title_ar: 'مخزون منخفض', message: 'Panadol', message_ar: 'بنادول' },
      rtl: true,
      out: ['مخزون منخفض', 'بنادول'],
    },
    {
      name: 'both languages, English page',
      a: { title: 'Low stock', title_ar: 'مخزون منخفض', message: 'Panadol', message_ar: 'بنادول' },
      rtl: false,
      out: ['Low stock', 'Panadol'],
    },
    { name: 'no Arabic text', a: { title: 'Low stock', title_ar: ' ', message: 'Panadol', message_ar: null }, rtl: true, out: ['Low stock', 'Panadol'] },
    { name: 'no English text', a: { title: '', title_ar: 'مخزون منخفض', message: '', message_ar: 'بنادول' }, rtl: false, out: ['مخزون منخفض', 'بنادول'] },
  ])('$name', ({ a, rtl, out }) => {
    const t = alertText(a, rtl);
    expect([t.title, t.message]).toEqual(out);
  });
});
