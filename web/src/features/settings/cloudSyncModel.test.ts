import { describe, expect, it } from 'vitest';

import { healthUrl, relativeTime, syncHealth, upsertedTotal } from './cloudSyncModel';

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
  const status = (s: { last_synced_at?: string | null; last_attempt_at?: string | null; last_error?: string | null }) => ({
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
    ['only an attempt, 5 minutes ago', status({ last_attempt_at: ago(300), last_error: 'x' }), 'success', 'ممتاز — نشط'],
    ['only an attempt, 2 days ago', status({ last_attempt_at: ago(2 * 86_400) }), 'danger', 'منقطع — المزامنة متوقفة'],
  ])('%s', (_, s, tone, label) => {
    expect(syncHealth(s, NOW)).toEqual({ tone, label });
  });

  it('reads a status with only an attempt by that attempt, while its last-sync line says never', () => {
    const s = status({ last_attempt_at: ago(59 * 60) });
    expect(syncHealth(s, NOW).label).toBe('ممتاز — نشط');
    expect(relativeTime(s.last_synced_at, NOW)).toBe('لم تتم مزامنة بعد');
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
