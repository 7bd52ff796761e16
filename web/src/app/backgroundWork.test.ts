// @vitest-environment jsdom
import { cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({ syncAllTablesNow: vi.fn(), checkPendingUpdate: vi.fn() }));
vi.mock('../lib/api', () => api);

const { useBackgroundWork } = await import('./backgroundWork');

afterEach(cleanup);

describe('the background table sync marks the footer', () => {
  it.each([
    ['a push that went through', () => Promise.resolve([{ table: 'all:main-branch', upserted: 4 }]), false],
    ['no owner server set', () => Promise.reject('لم يتم تكوين QEV_OWNER_SYNC_ENDPOINT'), false],
    ['no token set', () => Promise.reject('لم يتم تكوين QEV_OWNER_SYNC_TOKEN'), false],
    ['the server refused', () => Promise.reject('فشلت المزامنة (500 Internal Server Error): خطأ غير معروف'), true],
    // The outbox sender's longer text is another refusal; only the push's exact texts mean "not set up".
    ['a text that only starts alike', () => Promise.reject('لم يتم تكوين QEV_OWNER_SYNC_ENDPOINT. تم تخطي المزامنة في الخلفية.'), true],
    ['a network failure', () => Promise.reject(new Error('لم يتم تكوين QEV_OWNER_SYNC_TOKEN')), true],
    ['a missing command', () => Promise.reject('Command sync_all_tables_now not found'), true],
  ])('%s', async (_, answer, failed) => {
    api.syncAllTablesNow.mockImplementation(answer);
    api.checkPendingUpdate.mockResolvedValue(null);
    const setSyncError = vi.fn();
    renderHook(() => useBackgroundWork(true, 'tok', setSyncError));
    await waitFor(() => expect(setSyncError).toHaveBeenCalledTimes(1));
    expect(setSyncError).toHaveBeenCalledWith(failed);
  });
});
