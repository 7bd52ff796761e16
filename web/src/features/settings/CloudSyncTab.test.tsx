// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { initI18n } from '../../lib/i18n';
import { CloudSyncTab } from './CloudSyncTab';

const api = vi.hoisted(() => ({
  getSyncConfig: vi.fn(),
  getCloudSyncStatus: vi.fn(),
  saveSyncConfig: vi.fn(),
  syncAllTablesNow: vi.fn(),
}));
vi.mock('../../lib/api', () => api);

const MASK = '••••••••';
const minutesAgo = (m: number) => new Date(Date.now() - m * 60_000).toISOString();
const STATUS = {
  tenant_id: 't',
  last_synced_at: minutesAgo(59),
  last_attempt_at: minutesAgo(59),
  last_error: null,
  last_auto_run_at: null,
  last_run_synced: 7,
  last_run_failed: 1,
  pending_count: 0,
};

const endpointField = () => screen.getByLabelText('رابط الخادم') as HTMLInputElement;
const tokenField = () => screen.getByLabelText('رمز التزامن') as HTMLInputElement;
// Typed at once: key-by-key typing is slow on a loaded machine and tests nothing of ours.
const type = (field: HTMLInputElement, text: string) => fireEvent.change(field, { target: { value: text } });
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('cloud-sync tab', () => {
  beforeAll(() => void initI18n('ar'));
  beforeEach(() => {
    for (const f of Object.values(api)) f.mockReset();
    api.getSyncConfig.mockResolvedValue({ endpoint: 'https://owner.example', token: MASK });
    api.getCloudSyncStatus.mockResolvedValue(STATUS);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it('opens with the stored endpoint and the masked token, and saves trimmed values without re-reading', async () => {
    api.saveSyncConfig.mockResolvedValue(null);
    render(<CloudSyncTab />);
    await waitFor(() => expect(endpointField().value).toBe('https://owner.example'));
    expect(api.getSyncConfig).toHaveBeenCalledWith();
    expect(tokenField().value).toBe(MASK);
    expect(tokenField().type).toBe('password');
    // The eye shows the field's own text, the mask itself while untouched.
    await userEvent.click(button('إظهار الرمز'));
    expect(tokenField().type).toBe('text');
    expect(tokenField().value).toBe(MASK);

    type(endpointField(), '  http://peer:9/  ');
    type(tokenField(), ' tok-1 ');
    await userEvent.click(button('حفظ'));
    expect(api.saveSyncConfig).toHaveBeenCalledWith({ endpoint: 'http://peer:9/', token: 'tok-1' });
    expect((await screen.findByRole('alert')).textContent).toBe('تم حفظ إعدادات المزامنة بنجاح');
    expect(api.getSyncConfig).toHaveBeenCalledTimes(1);
    expect(endpointField().value).toBe('  http://peer:9/  ');
  }, 15_000);

  it('tests the server at the endpoint without its trailing "/" and tells only ok or fail', async () => {
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    render(<CloudSyncTab />);
    await waitFor(() => expect(endpointField().value).not.toBe(''));
    const line = () => screen.getByTestId('sync-test-result').textContent;

    type(endpointField(), '   ');
    expect(button('اختبار الاتصال').disabled).toBe(true);

    type(endpointField(), 'http://peer:9/api/');
    fetch.mockResolvedValueOnce(new Response('ok', { status: 200 }));
    await userEvent.click(button('اختبار الاتصال'));
    await waitFor(() => expect(line()).toBe('✅ الخادم متاح ويستجيب بشكل صحيح'));
    expect(fetch).toHaveBeenLastCalledWith('http://peer:9/api/health');

    fetch.mockResolvedValueOnce(new Response('', { status: 404 }));
    await userEvent.click(button('اختبار الاتصال'));
    await waitFor(() => expect(line()).toBe('❌ تعذر الاتصال بالخادم، تحقق من الرابط'));

    fetch.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    await userEvent.click(button('اختبار الاتصال'));
    await waitFor(() => expect(line()).toBe('❌ تعذر الاتصال بالخادم، تحقق من الرابط'));
    // Not http or https: nothing is asked.
    type(endpointField(), 'file:///etc');
    await userEvent.click(button('اختبار الاتصال'));
    await waitFor(() => expect(line()).toBe('❌ تعذر الاتصال بالخادم، تحقق من الرابط'));
    expect(fetch).toHaveBeenCalledTimes(3);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('syncs now: the upserted counts summed, then the status re-read; a refusal in red', async () => {
    api.syncAllTablesNow.mockResolvedValueOnce([{ upserted: 3 }, { upserted: 0 }, { upserted: 12 }]);
    render(<CloudSyncTab />);
    await screen.findByTestId('sync-status');
    api.getCloudSyncStatus.mockResolvedValue({ ...STATUS, pending_count: 4, last_error: 'HTTP 502' });
    await userEvent.click(button('☁️ مزامنة الآن'));
    expect(api.syncAllTablesNow).toHaveBeenCalledWith(null);
    const message = await screen.findByTestId('sync-message');
    expect(message.textContent).toBe('✅ تمت المزامنة — 15 سجل');
    expect(message.className).toContain('sy-ok');
    await waitFor(() => expect(screen.getByTestId('sync-pending').textContent).toBe('معلق:4 سجل'));
    // A server's failure is said in words, not as its status line.
    expect(screen.getByTestId('sync-last-error').textContent).toBe('آخر خطأ: تعذر على الخادم إتمام الطلب. حاول لاحقاً.');

    api.syncAllTablesNow.mockRejectedValueOnce('لم يتم تكوين QEV_OWNER_SYNC_TOKEN');
    await userEvent.click(button('☁️ مزامنة الآن'));
    await waitFor(() => expect(screen.getByTestId('sync-message').textContent).toBe('❌ لم يُحدَّد رمز المزامنة بعد'));
    expect(screen.getByTestId('sync-message').className).toContain('sy-fail');
    expect(api.getCloudSyncStatus).toHaveBeenCalledTimes(2);
  });

  it('shows the status panel with its health, and hides a zero pending count', async () => {
    render(<CloudSyncTab />);
    const panel = await screen.findByTestId('sync-status');
    expect(panel.dataset.tone).toBe('success');
    expect(screen.getByTestId('sync-health').textContent).toBe('ممتاز — نشط');
    expect(screen.getByTestId('sync-last').textContent).toBe('منذ 59 دقيقة');
    expect(panel.textContent).toContain('آخر دورة:7 منجح · 1 فشل');
    expect(screen.queryByTestId('sync-pending')).toBeNull();
    expect(screen.queryByTestId('sync-last-error')).toBeNull();
    expect(panel.textContent).not.toContain('آخر مزامنة تلقائية:');
  });

  it('a fresh install shows no server in words, an empty field and no "excellent" beside failed rows', async () => {
    api.getSyncConfig.mockResolvedValue({ endpoint: 'https://owner.vavarazi.invalid', token: '' });
    api.getCloudSyncStatus.mockResolvedValue({ ...STATUS, last_synced_at: null, last_attempt_at: minutesAgo(1), last_run_synced: 0, last_run_failed: 17 });
    render(<CloudSyncTab />);
    const panel = await screen.findByTestId('sync-status');
    expect(endpointField().value).toBe('');
    expect(screen.getByTestId('sync-no-server').textContent).toContain('لم يُحدَّد خادم المزامنة بعد');
    expect(panel.dataset.tone).toBe('muted');
    expect(screen.getByTestId('sync-health').textContent).toBe('غير مهيأ');
  });

  it('a failed load leaves the fields empty and no panel, and tells only the console', async () => {
    api.getSyncConfig.mockRejectedValue('غير مصرح');
    api.getCloudSyncStatus.mockRejectedValue('database is locked');
    render(<CloudSyncTab />);
    await screen.findByTestId('sync-settings');
    expect(endpointField().value).toBe('');
    expect(tokenField().value).toBe('');
    expect(screen.queryByTestId('sync-status')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(console.error).toHaveBeenCalledTimes(2);
  });
});
