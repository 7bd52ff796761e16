import { describe, expect, it } from 'vitest';

import { autoBackupLook, confirmCall, formatSize, formatStamp, isConnected, lastCompleted, previewCall, type BackupRow, type Preview } from './backupModel';

const row = (id: string, status: string): BackupRow => ({ id, backup_type: 'local', status, started_at: '2026-12-16T09:00:00.000Z' });
const preview = (over: Partial<Preview> = {}): Preview => ({
  remote_id: 'r1',
  file_size: 2048,
  modified_at: null,
  staged_file_path: '/data/restore-staging/t_r1.db',
  products_count: 1,
  customers_count: 0,
  suppliers_count: 0,
  sales_count: 0,
  purchases_count: 0,
  ...over,
});

describe('backup tab formats', () => {
  it.each([
    [null, '—'],
    [undefined, '—'],
    [0, '—'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [5242880, '5.0 MB'],
    [1.5 * 1024 ** 3, '1536.0 MB'],
  ])('size %s is %s', (bytes, text) => expect(formatSize(bytes)).toBe(text));

  it.each([
    [null, '—'],
    ['', '—'],
    ['2026-12-16T09:05:07.123Z', '2026-12-16 09:05:07'],
    ['2026-12-16', '2026-12-16'],
  ])('time %j is %j', (stamp, text) => expect(formatStamp(stamp)).toBe(text));
});

describe('backup tab state', () => {
  it('is connected only with both an endpoint and a token', () => {
    expect(isConnected(null)).toBe(false);
    expect(isConnected({ cloud_endpoint: 'http://x/v1/backups', cloud_token: '', cloud_enabled: true })).toBe(false);
    expect(isConnected({ cloud_endpoint: '', cloud_token: '••••', cloud_enabled: true })).toBe(false);
    expect(isConnected({ cloud_endpoint: 'http://x/v1/backups', cloud_token: '••••', cloud_enabled: false })).toBe(true);
  });

  it('counts only a completed newest row as the last backup', () => {
    expect(lastCompleted([])).toBeNull();
    expect(lastCompleted([row('b2', 'failed'), row('b1', 'completed')])).toBeNull();
    expect(lastCompleted([row('b2', 'started'), row('b1', 'completed')])).toBeNull();
    expect(lastCompleted([row('b2', 'completed'), row('b1', 'failed')])?.id).toBe('b2');
  });

  it.each([
    ['synced', 'primary', 'uploaded'],
    ['failed', 'danger', 'failed'],
    ['pending', 'neutral', 'pending'],
    ['uploading', 'neutral', null],
    [null, 'neutral', null],
  ])('automatic backup %j looks %s with badge %j', (status, tone, badge) => expect(autoBackupLook(status)).toEqual({ tone, badge }));

  it('previews without confirming, and a cloud preview fetches afresh', () => {
    expect(previewCall('local', 'b1')).toEqual({ command: 'restore_from_local', backupId: 'b1', confirm: false });
    expect(previewCall('cloud', 'r1')).toEqual({ command: 'restore_from_cloud', remoteId: 'r1', confirm: false, stagedFilePath: null });
  });

  it("confirms the held preview's own id, and for the cloud its staged file", () => {
    expect(confirmCall({ source: 'local', preview: preview({ remote_id: 'b7', staged_file_path: '/data/backups/x.db' }) })).toEqual({
      command: 'restore_from_local',
      backupId: 'b7',
      confirm: true,
    });
    expect(confirmCall({ source: 'cloud', preview: preview() })).toEqual({
      command: 'restore_from_cloud',
      remoteId: 'r1',
      confirm: true,
      stagedFilePath: '/data/restore-staging/t_r1.db',
    });
    expect(confirmCall({ source: 'cloud', preview: preview({ staged_file_path: null }) })).toMatchObject({ stagedFilePath: null });
  });
});
