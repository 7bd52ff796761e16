// The backup tab's rules that need no React: its size and time formats, when the server counts as
// connected, the two status lines, and which restore call a held preview confirms with.
import type { BadgeVariant } from '../../components/StatusBadge';
import type { BackupLogEntry, CloudBackupConfig, CloudBackupItem, CloudSyncStatus, RestorePreview } from '../../lib/commands.gen';

// The tab reads the backup commands' own records; the outbox sender's status is read by field,
// since its command may be missing (a failure only hides the monitor).
export type BackupRow = BackupLogEntry;
export type CloudTarget = CloudBackupConfig;
export type ServerBackup = CloudBackupItem;
export type Preview = RestorePreview;

export type SyncStatus = Partial<Pick<CloudSyncStatus, 'last_synced_at' | 'pending_count' | 'failed_count' | 'last_error'>>;

export type PreviewSource = 'cloud' | 'local';

// The one preview the tab holds, with where it came from.
export interface HeldPreview {
  source: PreviewSource;
  preview: Preview;
}

export const HISTORY_LIMIT = 20;

const KB = 1024;
const MB = 1024 * 1024;

// Whole bytes under 1 KB, else one decimal in KB or MB; nothing (or 0) is a dash.
export function formatSize(bytes: number | null | undefined): string {
  if (!bytes) return '—';
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) return `${(bytes / KB).toFixed(1)} KB`;
  return `${(bytes / MB).toFixed(1)} MB`;
}

// A stored time stamp to the second, with a blank for the "T".
export function formatStamp(value: string | null | undefined): string {
  if (!value) return '—';
  return value.slice(0, 19).replace('T', ' ');
}

// Both texts must be there: an endpoint without a token cannot reach the server.
export function isConnected(config: CloudTarget | null): boolean {
  return !!config?.cloud_endpoint && !!config.cloud_token;
}

// Only the newest attempt counts: a failed last backup is no backup, whatever came before it.
export function lastCompleted(history: BackupRow[]): BackupRow | null {
  const newest = history[0];
  return newest && newest.status === 'completed' ? newest : null;
}

export type AutoTone = 'primary' | 'danger' | 'neutral';

// The automatic-backup line: its tone, and the badge's text key (none for an unknown state).
export function autoBackupLook(syncStatus: string | null | undefined): { tone: AutoTone; badge: 'uploaded' | 'failed' | 'pending' | null } {
  switch (syncStatus) {
    case 'synced':
      return { tone: 'primary', badge: 'uploaded' };
    case 'failed':
      return { tone: 'danger', badge: 'failed' };
    case 'pending':
      return { tone: 'neutral', badge: 'pending' };
    default:
      return { tone: 'neutral', badge: null };
  }
}

export const HISTORY_BADGES: Record<string, BadgeVariant> = { completed: 'success', failed: 'danger', started: 'warning' };

export type RestoreCall =
  | { command: 'restore_from_local'; backupId: string; confirm: boolean }
  | { command: 'restore_from_cloud'; remoteId: string; confirm: boolean; stagedFilePath: string | null };

// The preview call for a row: a history row restores from its local file, a server row from the cloud.
export function previewCall(source: PreviewSource, id: string): RestoreCall {
  return source === 'local'
    ? { command: 'restore_from_local', backupId: id, confirm: false }
    : { command: 'restore_from_cloud', remoteId: id, confirm: false, stagedFilePath: null };
}

// Confirming replays what was previewed: the preview's id, and for the cloud the file already
// fetched, so the server is not asked twice for the same backup.
export function confirmCall(held: HeldPreview): RestoreCall {
  const { source, preview } = held;
  return source === 'local'
    ? { command: 'restore_from_local', backupId: preview.remote_id, confirm: true }
    : { command: 'restore_from_cloud', remoteId: preview.remote_id, confirm: true, stagedFilePath: preview.staged_file_path ?? null };
}
