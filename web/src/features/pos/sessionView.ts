// Small formatting rules of the session history.

// Minutes are rounded first, so 59.6 minutes is a full hour.
export function durationChip(openedAt: string, closedAt: string | null, now: Date = new Date()): string {
  const end = closedAt ? Date.parse(closedAt) : now.getTime();
  return minutesChip(Math.round((end - Date.parse(openedAt)) / 60000));
}

export function minutesChip(minutes: number): string {
  if (minutes < 60) return `${minutes}د`;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m > 0 ? `${h}س ${m}د` : `${h}س`;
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
