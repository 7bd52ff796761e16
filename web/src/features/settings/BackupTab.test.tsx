// @vitest-environment jsdom
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { initI18n } from '../../lib/i18n';
import { BackupTab } from './BackupTab';

const api = vi.hoisted(() => ({
  createBackup: vi.fn(),
  deleteCloudBackup: vi.fn(),
  getAutoBackupStatus: vi.fn(),
  getBackupHistory: vi.fn(),
  getCloudBackups: vi.fn(),
  getCloudConfig: vi.fn(),
  getCloudSyncStatus: vi.fn(),
  restoreFromCloud: vi.fn(),
  restoreFromLocal: vi.fn(),
  uploadBackupToCloud: vi.fn(),
}));
vi.mock('../../lib/api', () => api);
vi.mock('../../lib/auth', () => ({ useAuth: () => ({ user: { id: 'user-admin' } }) }));

const CONNECTED = { id: 'c1', cloud_endpoint: 'http://peer/v1/backups', cloud_token: '••••', cloud_enabled: true, last_sync_at: null };
const HISTORY = [
  {
    id: 'b2',
    backup_type: 'local',
    file_path: '/d/backups/b2.db',
    file_size: 1536,
    status: 'completed',
    sync_status: 'pending',
    remote_id: null,
    error_message: null,
    started_at: '2026-12-16T09:00:00.000Z',
    completed_at: '2026-12-16T09:00:01.000Z',
    created_by: 'user-admin',
  },
  {
    id: 'b1',
    backup_type: 'local',
    file_path: null,
    file_size: null,
    status: 'failed',
    sync_status: 'pending',
    remote_id: null,
    error_message: 'disk full',
    started_at: '2026-12-15T09:00:00.000Z',
    completed_at: null,
    created_by: 'user-admin',
  },
];
const SERVER = [
  { remote_id: 'r1', file_name: 'b0.db.enc', file_size: 5242880, created_at: '2026-12-14T08:00:00Z', uploaded_by: 'owner' },
  { remote_id: 'r2', file_name: 'b9.db.enc', file_size: 1023, created_at: '2026-12-13T08:00:00Z', uploaded_by: 'owner' },
];
const preview = (remote_id: string, products_count: number, staged_file_path: string) => ({
  remote_id,
  file_size: 2048,
  modified_at: '2026-12-16T09:00:01.000Z',
  staged_file_path,
  products_count,
  customers_count: 2,
  suppliers_count: 3,
  sales_count: 4,
  purchases_count: 5,
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const previewPanel = () => screen.getByTestId('restore-preview');
const serverRow = (id: string) => document.querySelector(`[data-remote-id="${id}"]`) as HTMLElement | null;
const historyRow = (id: string) => document.querySelector(`[data-backup-id="${id}"]`) as HTMLElement;

describe('backup tab', () => {
  beforeAll(() => void initI18n('ar'));
  beforeEach(() => {
    for (const f of Object.values(api)) f.mockReset();
    api.getBackupHistory.mockResolvedValue(HISTORY);
    api.getCloudConfig.mockResolvedValue(CONNECTED);
    api.getCloudSyncStatus.mockResolvedValue({ last_synced_at: null, pending_count: 3, failed_count: 1, last_error: '<b>refused</b>' });
    api.getAutoBackupStatus.mockResolvedValue(null);
    api.getCloudBackups.mockResolvedValue(SERVER);
  });
  afterEach(cleanup);

  it('shows the connected tab: last backup, monitor with the server error as text, both lists', async () => {
    render(<BackupTab />);
    await screen.findByTestId('backup-tab');
    expect(api.getBackupHistory).toHaveBeenCalledWith(20);
    expect(screen.getByTestId('backup-last').textContent).toBe('آخر نسخة احتياطية:2026-12-16 09:00:011.5 KB');
    expect(screen.getByTestId('cloud-pill').textContent).toBe('متصل بالسحابة');
    const monitor = screen.getByTestId('sync-monitor');
    expect(within(monitor).getByText('<b>refused</b>')).toBeTruthy();
    expect(monitor.querySelector('b')).toBeNull();
    expect(serverRow('r1')?.textContent).toContain('5.0 MB');
    expect(serverRow('r2')?.textContent).toContain('1023 B');
    // Only a completed history row can be restored.
    expect(within(historyRow('b2')).queryByRole('button', { name: 'استعادة' })).not.toBeNull();
    expect(within(historyRow('b1')).queryByRole('button', { name: 'استعادة' })).toBeNull();
  }, 15_000);

  it.each([
    ['an endpoint without a token', { ...CONNECTED, cloud_token: '' }, null],
    ['a failing outbox status', CONNECTED, 'no such command: get_cloud_sync_status'],
  ])('with %s the tab still shows, without the monitor', async (_name, config, statusError) => {
    api.getCloudConfig.mockResolvedValue(config);
    if (statusError) api.getCloudSyncStatus.mockRejectedValue(statusError);
    render(<BackupTab />);
    await screen.findByTestId('backup-tab');
    expect(screen.queryByTestId('sync-monitor')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    const connected = config.cloud_token !== '';
    expect(screen.getByTestId('cloud-pill').textContent).toBe(connected ? 'متصل بالسحابة' : 'غير متصل بالسحابة');
    expect((screen.getByRole('button', { name: 'نسخ إلى السحابة' }) as HTMLButtonElement).disabled).toBe(!connected);
    expect(api.getCloudBackups).toHaveBeenCalledTimes(connected ? 1 : 0);
    expect(serverRow('r1') !== null).toBe(connected);
  });

  it('shows the amber line when the newest attempt failed, and a failed server list as no list', async () => {
    api.getBackupHistory.mockResolvedValue([{ ...HISTORY[1], id: 'b3' }, ...HISTORY]);
    api.getCloudBackups.mockRejectedValue('فشل جلب النسخ الاحتياطية السحابية: HTTP 503');
    render(<BackupTab />);
    await screen.findByTestId('backup-tab');
    expect(screen.getByTestId('backup-last').className).toContain('bk-line-warn');
    expect(serverRow('r1')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a failed history read shows its text and nothing else is asked', async () => {
    api.getBackupHistory.mockRejectedValue('database is locked');
    render(<BackupTab />);
    expect((await screen.findByRole('alert')).textContent).toBe('database is locked');
    expect(api.getCloudBackups).not.toHaveBeenCalled();
    expect(screen.getByTestId('backup-last').className).toContain('bk-line-warn');
  });

  it('a second preview replaces the first, and confirm restores the second with its own source', async () => {
    api.restoreFromCloud.mockResolvedValue(preview('r1', 11, '/d/restore-staging/t_r1.db'));
    api.restoreFromLocal.mockResolvedValue(preview('b2', 22, '/d/backups/b2.db'));
    render(<BackupTab />);
    await screen.findByTestId('backup-tab');
    await userEvent.click(within(serverRow('r1')!).getByRole('button', { name: 'استعادة' }));
    expect(api.restoreFromCloud).toHaveBeenCalledWith('r1', false, undefined);
    await waitFor(() => expect(previewPanel().textContent).toContain('المنتجات:11'));
    await userEvent.click(within(historyRow('b2')).getByRole('button', { name: 'استعادة' }));
    expect(api.restoreFromLocal).toHaveBeenCalledWith('b2', false);
    await waitFor(() => expect(previewPanel().textContent).toContain('المنتجات:22'));
    expect(screen.getAllByTestId('restore-preview')).toHaveLength(1);

    await userEvent.click(screen.getByRole('button', { name: 'تأكيد الاستعادة' }));
    expect(api.restoreFromLocal).toHaveBeenLastCalledWith('b2', true);
    expect(api.restoreFromCloud).toHaveBeenCalledTimes(1);
    await screen.findByText('تمت استعادة النسخة السحابية بنجاح');
    expect(screen.queryByTestId('restore-preview')).toBeNull();
    await waitFor(() => expect(api.getBackupHistory).toHaveBeenCalledTimes(2));
  });

  it('a cloud confirm sends the staged file; a refusal keeps the preview', async () => {
    api.restoreFromCloud.mockResolvedValueOnce(preview('r2', 1, '/d/restore-staging/t_r2.db'));
    api.restoreFromCloud.mockRejectedValueOnce('فشل إنهاء الاستعادة: disk I/O error');
    render(<BackupTab />);
    await screen.findByTestId('backup-tab');
    await userEvent.click(within(serverRow('r2')!).getByRole('button', { name: 'استعادة' }));
    await screen.findByTestId('restore-preview');
    await userEvent.click(screen.getByRole('button', { name: 'تأكيد الاستعادة' }));
    expect(api.restoreFromCloud).toHaveBeenLastCalledWith('r2', true, '/d/restore-staging/t_r2.db');
    expect((await screen.findByRole('alert')).textContent).toBe('فشل إنهاء الاستعادة: disk I/O error');
    expect(screen.getByTestId('restore-preview')).toBeTruthy();
    expect(api.getBackupHistory).toHaveBeenCalledTimes(1);
  });

  it('an earlier preview answering late does not replace the later one', async () => {
    const slow = deferred<unknown>();
    api.restoreFromCloud.mockReturnValueOnce(slow.promise);
    api.restoreFromLocal.mockResolvedValue(preview('b2', 22, '/d/backups/b2.db'));
    render(<BackupTab />);
    await screen.findByTestId('backup-tab');
    await userEvent.click(within(serverRow('r1')!).getByRole('button', { name: 'استعادة' }));
    await userEvent.click(within(historyRow('b2')).getByRole('button', { name: 'استعادة' }));
    await waitFor(() => expect(previewPanel().textContent).toContain('المنتجات:22'));
    slow.resolve(preview('r1', 11, '/d/restore-staging/t_r1.db'));
    await new Promise((r) => setTimeout(r, 0));
    expect(previewPanel().textContent).toContain('المنتجات:22');
    await userEvent.click(screen.getByRole('button', { name: 'تأكيد الاستعادة' }));
    expect(api.restoreFromLocal).toHaveBeenLastCalledWith('b2', true);
  });

  it('deletes only after confirming with Enter, and drops the row without reloading', async () => {
    api.deleteCloudBackup.mockResolvedValue(null);
    render(<BackupTab />);
    await screen.findByTestId('backup-tab');
    await userEvent.click(within(serverRow('r1')!).getByRole('button', { name: 'حذف' }));
    expect(api.deleteCloudBackup).not.toHaveBeenCalled();
    await screen.findByText('هل تريد حذف هذه النسخة الاحتياطية السحابية؟ لا يمكن التراجع.');
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(api.deleteCloudBackup).not.toHaveBeenCalled();

    await userEvent.click(within(serverRow('r1')!).getByRole('button', { name: 'حذف' }));
    await userEvent.keyboard('{Enter}');
    expect(api.deleteCloudBackup).toHaveBeenCalledTimes(1);
    expect(api.deleteCloudBackup).toHaveBeenCalledWith('r1');
    await screen.findByText('تم حذف النسخة السحابية بنجاح');
    expect(serverRow('r1')).toBeNull();
    expect(serverRow('r2')).not.toBeNull();
    expect(api.getBackupHistory).toHaveBeenCalledTimes(1);
    expect(api.getCloudBackups).toHaveBeenCalledTimes(1);
  });

  it('prefixes a failed backup with its kind, and reloads after success', async () => {
    api.createBackup.mockRejectedValueOnce('فشل النسخ الاحتياطي: database is locked').mockResolvedValueOnce(HISTORY[0]);
    api.uploadBackupToCloud.mockRejectedValueOnce('فشل رفع السحابة بالحالة 500');
    render(<BackupTab />);
    await screen.findByTestId('backup-tab');
    await userEvent.click(screen.getByRole('button', { name: 'إنشاء نسخة احتياطية' }));
    expect(api.createBackup).toHaveBeenCalledWith('user-admin');
    expect((await screen.findByRole('alert')).textContent).toBe('فشل النسخ الاحتياطي: فشل النسخ الاحتياطي: database is locked');
    await userEvent.click(screen.getByRole('button', { name: 'نسخ إلى السحابة' }));
    expect(api.uploadBackupToCloud).toHaveBeenCalledWith('user-admin');
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('فشلت المزامنة السحابية: فشل رفع السحابة بالحالة 500'));
    expect(api.getBackupHistory).toHaveBeenCalledTimes(1);
    await userEvent.click(screen.getByRole('button', { name: 'إنشاء نسخة احتياطية' }));
    await screen.findByText('تم إنشاء النسخة الاحتياطية بنجاح');
    await waitFor(() => expect(api.getBackupHistory).toHaveBeenCalledTimes(2));
  });

  it.each([
    ['synced', 'bk-line-primary', 'مرفوعة'],
    ['failed', 'bk-line-danger', 'فشل'],
    ['pending', 'bk-line-neutral', 'قيد الانتظار'],
    ['odd', 'bk-line-neutral', ''],
  ])('an automatic backup %s shows in %s with badge %j', async (sync_status, cls, badge) => {
    api.getAutoBackupStatus.mockResolvedValue({ ...HISTORY[0], backup_type: 'auto', sync_status });
    render(<BackupTab />);
    const line = await screen.findByTestId('backup-auto');
    expect(line.className).toContain(cls);
    expect(line.textContent).toBe(`آخر نسخ احتياطي تلقائي:2026-12-16 09:00:00${badge}`);
  });
});
