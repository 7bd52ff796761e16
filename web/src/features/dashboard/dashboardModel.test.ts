import { describe, expect, it } from 'vitest';

import { backupStrip, barPercents, changeLine, entityWords, sparklinePoints, showsChecklist } from './dashboardModel';
import type { DashboardStats } from '../../lib/commands.gen';

describe('sparkline', () => {
  it('spreads seven days over 84 units, today last in LTR and first in RTL', () => {
    const totals = [0, 10, 20, 30, 40, 50, 100];
    const ltr = sparklinePoints(totals, false);
    expect(ltr).toHaveLength(7);
    expect(ltr[0]).toEqual({ x: 0, y: 23 });
    expect(ltr[6]).toEqual({ x: 84, y: 1 });
    const rtl = sparklinePoints(totals, true);
    expect(rtl[0]).toEqual({ x: 0, y: 1 });
  });
  it.each([
    [[], []],
    [[5], [{ x: 0, y: 1 }]],
    [
      [0, 0],
      [
        { x: 0, y: 23 },
        { x: 84, y: 23 },
      ],
    ],
  ])('%j', (totals, points) => expect(sparklinePoints(totals, false)).toEqual(points));
});

describe('bars and change', () => {
  it('scales bars to the largest day, zeros against a floor of 1', () => {
    expect(barPercents([50, 100, 0])).toEqual([50, 100, 0]);
    expect(barPercents([0, 0])).toEqual([0, 0]);
  });
  it.each([
    [-12.345, false, '▼ 12.3%'],
    [0, true, '▲ 0.0%'],
    [150, true, '▲ 150.0%'],
  ])('%d', (pct, up, text) => expect(changeLine(pct)).toEqual({ up, text }));
});

describe('backup strip', () => {
  const now = new Date('2026-06-15T12:00:00Z');
  const ago = (h: number) => new Date(now.getTime() - h * 3_600_000).toISOString();
  it.each([
    [23, 'green', 'dashboard.backupAgoHours', { hours: 23 }],
    [30, 'yellow', 'dashboard.backupAgoDays', { days: 1 }],
    [155, 'yellow', 'dashboard.backupAgoDays', { days: 6 }],
    [156, 'red', 'dashboard.backupAgoDays', { days: 7 }],
  ])('%d hours ago', (hours, tone, key, values) => {
    const s = backupStrip({ status: 'success', completed_at: ago(hours), file_size: 1_536_000 }, now);
    expect(s.tone).toBe(tone);
    expect(s.text).toEqual({ key, values });
    expect(s.size).toBe('1500 KB');
  });
  it('under an hour reads in hours', () => {
    expect(backupStrip({ status: 'completed', completed_at: ago(0.2) }, now).text).toEqual({ key: 'dashboard.backupAgoHours', values: { hours: 0 } });
  });
  it.each([
    [{ status: 'failed' }, 'red', 'dashboard.backupFailed'],
    [{ status: 'pending' }, 'muted', 'dashboard.backupNever'],
    [null, 'muted', 'dashboard.backupNever'],
  ])('%j', (status, tone, key) => {
    const s = backupStrip(status, now);
    expect([s.tone, s.text.key]).toEqual([tone, key]);
  });
});

describe('checklist and activity', () => {
  const stats = (over: Partial<DashboardStats>) =>
    ({ today_sales_count: 0, today_sales_total: 0, month_net_profit: 0, customer_receivables: 0, ...over }) as DashboardStats;
  it('shows for a pharmacy with nothing recorded, hides after a sale', () => {
    expect(showsChecklist(stats({}))).toBe(true);
    expect(showsChecklist(stats({ today_sales_count: 1, today_sales_total: 500 }))).toBe(false);
    expect(showsChecklist(stats({ customer_receivables: 10 }))).toBe(false);
    expect(showsChecklist(null)).toBe(false);
  });
  it('reads entity types as words', () => expect(entityWords('purchase_invoice')).toBe('purchase invoice'));
});
