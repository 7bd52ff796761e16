// The cloud-sync tab's rules that need no React: how long ago a stored time was, how healthy the
// automatic sync looks, where the connection test goes and what a push reports.
import type { CloudSyncStatus } from '../../lib/commands.gen';
import { CLOUD_SYNC_TEXTS as TX } from '../../lib/fixedTexts';

const MINUTE = 60;
const HOUR = 3_600;
const DAY = 86_400;

// Stored times are UTC "YYYY-MM-DDTHH:MM:SS.mmmZ"; a SQLite "YYYY-MM-DD HH:MM:SS" without a zone is
// UTC too, and must not be read as local time.
function parseStamp(stamp: string): number {
  const iso = stamp.includes('T') ? stamp : stamp.replace(' ', 'T');
  return Date.parse(/(Z|[+-]\d\d:?\d\d)$/.test(iso) ? iso : `${iso}Z`);
}

// Whole seconds from the stamp to now (rounded down), or null when there is no readable stamp.
export function secondsSince(stamp: string | null | undefined, now: number): number | null {
  if (!stamp) return null;
  const at = parseStamp(stamp);
  return Number.isNaN(at) ? null : Math.floor((now - at) / 1000);
}

export function relativeTime(stamp: string | null | undefined, now: number): string {
  const s = secondsSince(stamp, now);
  if (s === null) return TX.never;
  if (s < MINUTE) return TX.moments;
  if (s < HOUR) return TX.minutesAgo(Math.floor(s / MINUTE));
  if (s < DAY) return TX.hoursAgo(Math.floor(s / HOUR));
  return TX.daysAgo(Math.floor(s / DAY));
}

export type HealthTone = 'muted' | 'success' | 'warning' | 'danger';
export interface Health {
  tone: HealthTone;
  label: string;
}

export type SyncHealthStatus = Pick<CloudSyncStatus, 'last_synced_at' | 'last_attempt_at' | 'last_error'> &
  Partial<Pick<CloudSyncStatus, 'last_run_synced' | 'last_run_failed'>>;

// A build that names no owner server carries an address under the reserved top-level name
// "invalid", which never resolves; the back end sends nothing there, and the tab shows no server.
export function isPlaceholderEndpoint(endpoint: string): boolean {
  try {
    const host = new URL(endpoint.trim()).hostname.toLowerCase().replace(/\.+$/, '');
    return host === 'invalid' || host.endsWith('.invalid');
  } catch {
    return false;
  }
}

export const hasServer = (endpoint: string) => endpoint.trim() !== '' && !isPlaceholderEndpoint(endpoint);

// The last attempt went wrong when it left an error after (or without) the last success, or when
// its run failed rows and delivered none.
function lastAttemptFailed(status: SyncHealthStatus): boolean {
  if ((status.last_run_failed ?? 0) > 0 && (status.last_run_synced ?? 0) === 0) return true;
  if (!status.last_error) return false;
  if (!status.last_synced_at) return true;
  const attempt = secondsSince(status.last_attempt_at, 0);
  const success = secondsSince(status.last_synced_at, 0);
  return attempt !== null && success !== null && attempt < success;
}

// Judged by the last success, else by the last attempt: a pharmacy that never got through is
// still told how long ago it last tried. Never "excellent" without a server or after a failed
// attempt.
export function syncHealth(status: SyncHealthStatus | null | undefined, now: number, configured = true): Health {
  const stamp = status?.last_synced_at || status?.last_attempt_at;
  if (!configured || !status || !stamp) return { tone: 'muted', label: TX.unconfigured };
  // An unreadable stamp proves nothing recent: it falls through to the stale judgements.
  const s = secondsSince(stamp, now) ?? Number.POSITIVE_INFINITY;
  if (lastAttemptFailed(status)) return { tone: 'danger', label: TX.failing };
  if (s < HOUR) return { tone: 'success', label: TX.healthy };
  if (s < DAY) return { tone: 'warning', label: TX.stale };
  if (status.last_error) return { tone: 'danger', label: TX.failing };
  return { tone: 'danger', label: TX.stopped };
}

// The address the connection test asks: the trimmed endpoint without its trailing "/" (the server
// answers at one place, "x//health" would be a false failure) followed by "/health". Null for a
// blank endpoint or one that is not http or https: the page has nothing to ask.
export function healthUrl(endpoint: string): string | null {
  const base = endpoint.trim().replace(/\/+$/, '');
  let url: URL;
  try {
    url = new URL(base);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  return `${base}/health`;
}

// Rows a push of every branch sent: the sum of each entry's `upserted` (missing or not a number: 0).
export function upsertedTotal(results: unknown): number {
  if (!Array.isArray(results)) return 0;
  return results.reduce<number>((sum, entry) => {
    const n = (entry as { upserted?: unknown } | null)?.upserted;
    return sum + (typeof n === 'number' && Number.isFinite(n) ? n : 0);
  }, 0);
}

// The back end names its settings when no server or no token is set up; the tab says it in words.
export function syncRefusalText(text: string): string {
  if (text.startsWith('لم يتم تكوين QEV_OWNER_SYNC_ENDPOINT')) return TX.noServerRefusal;
  if (text.startsWith('لم يتم تكوين QEV_OWNER_SYNC_TOKEN')) return TX.noTokenRefusal;
  return text;
}

// The message under the sync button is green only for a success.
export const isSuccessMessage = (message: string) => message.startsWith('✅');
