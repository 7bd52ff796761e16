// The dashboard's arithmetic: the sparkline, the bars, the change line, the backup strip and when the
// getting-started checklist shows. Pure, so that each rule is tested by itself.
import type { BackupLogEntry, DashboardStats } from '../../lib/commands.gen';

export const SPARK_WIDTH = 84;
export const SPARK_HEIGHT = 24;

export interface Point {
  x: number;
  y: number;
}

// Today sits at the end of the reading direction: in RTL the series is reversed so it is at x = 0.
export function sparklinePoints(totals: readonly number[], rtl: boolean): Point[] {
  if (totals.length === 0) return [];
  const values = rtl ? [...totals].reverse() : [...totals];
  const max = Math.max(1, ...values);
  const step = values.length > 1 ? SPARK_WIDTH / (values.length - 1) : SPARK_WIDTH;
  return values.map((v, i) => ({ x: i * step, y: SPARK_HEIGHT - (v / max) * 22 - 1 }));
}

// Each bar's height as a share of the chart (0-100); the screen draws at least 2 px.
export function barPercents(totals: readonly number[]): number[] {
  const max = Math.max(1, ...totals);
  return totals.map((v) => (v / max) * 100);
}

// "▲ 25.0%" or "▼ 12.3%": the arrow says the sign, the number is its size.
export function changeLine(pct: number): { up: boolean; text: string } {
  const up = pct >= 0;
  return { up, text: `${up ? '▲' : '▼'} ${Math.abs(pct).toFixed(1)}%` };
}

// A pharmacy that has recorded nothing yet gets the getting-started list.
export function showsChecklist(s: DashboardStats | null): boolean {
  if (!s) return false;
  return s.today_sales_count === 0 && s.today_sales_total === 0 && !s.month_net_profit && !s.customer_receivables;
}

// The strip reads only these three of the last backup's fields.
export type BackupStatus = Partial<Pick<BackupLogEntry, 'status' | 'completed_at' | 'file_size'>>;

export type BackupTone = 'muted' | 'green' | 'yellow' | 'red';

export interface BackupStrip {
  tone: BackupTone;
  ok: boolean; // a check mark rather than a warning sign
  text: { key: string; values?: Record<string, number> };
  size: string | null;
}

export function backupStrip(status: BackupStatus | null, now: Date = new Date()): BackupStrip {
  const completed = status?.completed_at ? Date.parse(status.completed_at) : NaN;
  const hours = Number.isNaN(completed) ? null : Math.round((now.getTime() - completed) / 3_600_000);
  const days = hours === null || hours === 0 ? null : Math.round(hours / 24);
  const succeeded = status?.status === 'success' || status?.status === 'completed';
  const failed = status?.status === 'failed' || status?.status === 'error';
  if (succeeded && hours !== null) {
    const tone: BackupTone = hours < 24 ? 'green' : days !== null && days < 7 ? 'yellow' : 'red';
    // Within the first day the age reads in hours ("23 hours ago", not a rounded "1 day ago").
    const text: BackupStrip['text'] =
      hours >= 24 && days !== null && days >= 1 ? { key: 'dashboard.backupAgoDays', values: { days } } : { key: 'dashboard.backupAgoHours', values: { hours } };
    const size = status?.file_size ? `${(status.file_size / 1024).toFixed(0)} KB` : null;
    return { tone, ok: tone !== 'red', text, size };
  }
  if (failed) return { tone: 'red', ok: false, text: { key: 'dashboard.backupFailed' }, size: null };
  return { tone: 'muted', ok: false, text: { key: 'dashboard.backupNever' }, size: null };
}

// "purchase_invoice" reads as "purchase invoice".
export function entityWords(entityType: string): string {
  return entityType.replaceAll('_', ' ');
}

// "HH:MM" of a stored stamp, and "MM-DD HH:MM" for the activity list.
export const clockOf = (stamp: string) => stamp.slice(11, 16);
export const dayAndClockOf = (stamp: string) => stamp.slice(5, 16).replace('T', ' ');
