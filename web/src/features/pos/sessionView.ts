// Small formatting rules of the session history.

// Minutes are rounded first, so 59.6 minutes is a full hour.
type T = (key: string, values: Record<string, number>) => string;

export function durationChip(openedAt: string, closedAt: string | null, t: T, now: Date = new Date()): string {
  const end = closedAt ? Date.parse(closedAt) : now.getTime();
  return minutesChip(Math.round((end - Date.parse(openedAt)) / 60000), t);
}

export function minutesChip(minutes: number, t: T): string {
  if (minutes < 60) return t('pos.minutesShort', { m: minutes });
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m > 0 ? t('pos.hoursMinutesShort', { h, m }) : t('pos.hoursShort', { h });
}

const two = (n: number) => String(n).padStart(2, '0');

export function localDateTime(iso: string | null | undefined): string {
  if (!iso) return '';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso;
  return `${two(d.getDate())}/${two(d.getMonth() + 1)}/${d.getFullYear()} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

export function localTime(iso: string): string {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? iso : `${two(d.getHours())}:${two(d.getMinutes())}`;
}

// Owners and managers look at every cashier's sessions; everyone else at their own.
export function historyCashierFilter(roleName: string | null | undefined, userId: string): string | null {
  return roleName === 'owner' || roleName === 'manager' ? null : userId;
}
