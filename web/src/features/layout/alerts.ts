// Grouping and routing of the bell's system alerts.
import type { Notification } from '../../lib/commands.gen';

export type SystemAlert = Notification;

interface GroupDef {
  key: string;
  ar: string;
  en: string;
  types: string[];
}

export const ALERT_GROUPS: GroupDef[] = [
  { key: 'inventory', ar: 'المخزون', en: 'Inventory', types: ['low_stock', 'out_of_stock', 'expiring_soon', 'expired'] },
  { key: 'payments', ar: 'المدفوعات', en: 'Payments', types: ['overdue_payables', 'supplier_overdue'] },
  { key: 'system', ar: 'النظام', en: 'System', types: ['update_available'] },
];

export interface AlertGroup {
  key: string;
  // null for the last group of unknown types, which has no heading.
  heading: string | null;
  alerts: SystemAlert[];
}

// Headings follow the page direction, not the dictionary.
export function groupAlerts(alerts: SystemAlert[], rtl: boolean): AlertGroup[] {
  const groups: AlertGroup[] = ALERT_GROUPS.map((g) => ({ key: g.key, heading: rtl ? g.ar : g.en, alerts: [] }));
  const other: AlertGroup = { key: 'other', heading: null, alerts: [] };
  for (const a of alerts) {
    const i = ALERT_GROUPS.findIndex((g) => g.types.includes(a.notification_type));
    (i >= 0 ? groups[i] : other).alerts.push(a);
  }
  return [...groups, other].filter((g) => g.alerts.length > 0);
}

// An alert's own words in the interface language: the back end writes both, and the other
// language stands in only when one is missing.
export function alertText(a: Pick<SystemAlert, 'title' | 'title_ar' | 'message' | 'message_ar'>, rtl: boolean): { title: string; message: string } {
  const pick = (en: string, ar: string | null | undefined) => (rtl ? ar?.trim() || en : en.trim() || ar || '');
  return { title: pick(a.title, a.title_ar), message: pick(a.message, a.message_ar) };
}

export function viewLabelKey(type: string): string {
  if (type === 'low_stock' || type === 'out_of_stock') return 'notifications.viewProducts';
  if (type === 'expiring_soon' || type === 'expired') return 'notifications.viewWarehouse';
  if (type === 'overdue_payables' || type === 'supplier_overdue') return 'notifications.viewPurchases';
  return 'notifications.view';
}

export function referencePath(referenceType: string | null | undefined): string | null {
  switch (referenceType) {
    case 'products':
      return '/products';
    case 'batches':
      return '/warehouse';
    case 'suppliers':
    case 'supplier_invoices':
      return '/purchases';
    default:
      return null;
  }
}
