import { describe, expect, it } from 'vitest';

import { hasServer, healthUrl, isPlaceholderEndpoint, relativeTime, syncHealth, syncRefusalText, upsertedTotal } from './cloudSyncModel';

const NOW = Date.parse('2026-12-16T12:00:00.000Z');
const ago = (seconds: number) => new Date(NOW - seconds * 1000).toISOString();

describe('relativeTime', () => {
  it.each([
    [null, 'لم تتم مزامنة بعد'],
    ['not a time', 'لم تتم مزامنة بعد'],
    [ago(59.9), 'منذ لحظات'],
    [ago(60), 'منذ 1 دقيقة'],
    [ago(59 * 60), 'منذ 59 دقيقة'],
    [ago(3_599), 'منذ 59 دقيقة'],
    [ago(3_600), 'منذ 1 ساعة'],
    [ago(86_399), 'منذ 23 ساعة'],
    [ago(25 * 3_600), 'منذ 1 يوم'],
    [ago(9 * 86_400 + 5), 'منذ 9 يوم'],
    // A time a little ahead of this clock is still "just now".
    [ago(-30), 'منذ لحظات'],
    // SQLite's own form carries no zone and is UTC.
    ['2026-12-16 11:00:00', 'منذ 1 ساعة'],
  ])('%s → %s', (stamp, expected) => {
    expect(relativeTime(stamp, NOW)).toBe(expected);
  });
});

describe('syncHealth', () => {
  const status = (s: {
    last_synced_at?: string | null;
    last_attempt_at?: string | null;
    last_error?: string | null;
    last_run_synced?: number;
    last_run_failed?: number;
  }) => ({
    last_synced_at: null,
    last_attempt_at: null,
    last_error: null,
    ...s,
  });
  it.each([
    ['no status', null, 'muted', 'غير مهيأ'],
    ['never synced nor tried', status({ last_error: 'x' }), 'muted', 'غير مهيأ'],
    ['synced 59 minutes ago', status({ last_synced_at: ago(59 * 60) }), 'success', 'ممتاز — نشط'],
    ['synced an hour ago', status({ last_synced_at: ago(3_600) }), 'warning', 'تحذير — آخر مزامنة قديمة'],
    ['25 h ago with an error', status({ last_synced_at: ago(25 * 3_600), last_error: 'HTTP 500' }), 'danger', 'خطأ — فشل آخر مزامنة'],
    ['25 h ago, no error', status({ last_synced_at: ago(25 * 3_600), last_error: '' }), 'danger', 'منقطع — المزامنة متوقفة'],
    // The last success wins over a newer attempt.
    ['old success, fresh attempt', status({ last_synced_at: ago(2 * 86_400), last_attempt_at: ago(10), last_error: 'x' }), 'danger', 'خطأ — فشل آخر مزامنة'],
    // A recent attempt that failed is a failure, however recent.
    ['only a failed attempt, 5 minutes ago', status({ last_attempt_at: ago(300), last_error: 'x' }), 'danger', 'خطأ — فشل آخر مزامنة'],
    ['a fresh run that failed every row', status({ last_attempt_at: ago(60), last_run_synced: 0, last_run_failed: 17 }), 'danger', 'خطأ — فشل آخر مزامنة'],
    ['a fresh error after a fresh success', status({ last_synced_at: ago(600), last_attempt_at: ago(60), last_error: 'x' }), 'danger', 'خطأ — فشل آخر مزامنة'],
    [
      'an old error before a fresh success',
      status({ last_synced_at: ago(60), last_attempt_at: ago(60), last_error: 'x', last_run_synced: 3, last_run_failed: 1 }),
      'success',
      'ممتاز — نشط',
    ],
    ['only an attempt, 2 days ago', status({ last_attempt_at: ago(2 * 86_400) }), 'danger', 'منقطع — المزامنة متوقفة'],
  ])('%s', (_, s, tone, label) => {
    expect(syncHealth(s, NOW)).toEqual({ tone, label });
  });

  it('is never excellent without a server, however fresh its rows', () => {
    expect(syncHealth(status({ last_synced_at: ago(10) }), NOW, false)).toEqual({ tone: 'muted', label: 'غير مهيأ' });
  });

  it('reads a status with only an attempt by that attempt, while its last-sync line says never', () => {
    const s = status({ last_attempt_at: ago(59 * 60) });
    expect(syncHealth(s, NOW).label).toBe('ممتاز — نشط');
    expect(relativeTime(s.last_synced_at, NOW)).toBe('لم تتم مزامنة بعد');
  });
});

describe('the server of a fresh install', () => {
  it.each([
    ['https://owner.vavarazi.invalid', true, false],
    [' HTTP://Owner.Example.INVALID/ ', true, false],
    ['https://invalid-owner.example.com', false, true],
    ['https://sync.example.com', false, true],
    ['', false, false],
    ['not a url', false, true],
  ])('%s', (endpoint, placeholder, server) => {
    expect(isPlaceholderEndpoint(endpoint)).toBe(placeholder);
    expect(hasServer(endpoint)).toBe(server);
  });

  it.each([
    ['لم يتم تكوين QEV_OWNER_SYNC_TOKEN', 'لم يُحدَّد رمز المزامنة بعد'],
    ['لم يتم تكوين QEV_OWNER_SYNC_ENDPOINT. تم تخطي المزامنة في الخلفية.', 'لم يُحدَّد خادم المزامنة بعد'],
    ['HTTP 500 Internal Server Error', 'HTTP 500 Internal Server Error'],
  ])('says %s in words', (text, words) => {
    expect(syncRefusalText(text)).toBe(words);
  });
});

describe('healthUrl', () => {
  it.each([
    ['https://sync.example.com', 'https://sync.example.com/health'],
    ['  http://127.0.0.1:8080/api//  ', 'http://127.0.0.1:8080/api/health'],
    ['', null],
    ['   ', null],
    ['ftp://sync.example.com', null],
    ['javascript:alert(1)', null],
    ['sync.example.com', null],
  ])('%j → %j', (endpoint, expected) => {
    expect(healthUrl(endpoint)).toBe(expected);
  });
});

describe('upsertedTotal', () => {
  it.each([
    [[{ upserted: 3 }, { upserted: 0 }, { upserted: 12 }], 15],
    [[], 0],
    [[{ upserted: 4 }, { upserted: '5' }, null, {}], 4],
    [null, 0],
  ])('%j → %d', (results, expected) => {
    expect(upsertedTotal(results)).toBe(expected);
  });
});
