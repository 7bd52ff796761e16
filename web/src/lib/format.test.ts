import { afterEach, describe, expect, it } from 'vitest';

import { branchLabel, defaultReportPeriod, formatClock, relativeTime, shownName, shownPersonName, todayUtc } from './format';
import { formatMoney, toMinor } from './money';
import { i18n, initI18n } from './i18n';

describe('money', () => {
  it.each([
    [150000, '1500.00'],
    [-5, '-0.05'],
    [0, '0.00'],
    [123456789, '1234567.89'],
    [1005, '10.05'],
    [-150001, '-1500.01'],
  ])('%i minor units read %s', (minor, text) => expect(formatMoney(minor)).toBe(text));

  it.each([
    [19.99, 1999],
    [0.1 + 0.2, 30],
    [1.005, 100],
  ])('toMinor(%f) = %i', (major, minor) => expect(toMinor(major)).toBe(minor));
});

describe('shownName', () => {
  it.each([
    [{ name: 'Cash', name_ar: 'الخزينة' }, 'الخزينة'],
    [{ name: 'Cash', name_ar: '' }, 'Cash'],
    [{ name: 'Cash', name_ar: null }, 'Cash'],
    [{ name: 'Cash' }, 'Cash'],
    // A form saved with the Arabic field left blank.
    [{ name: 'Cash', name_ar: '   ' }, 'Cash'],
  ])('%o is shown as %s', (record, shown) => expect(shownName(record)).toBe(shown));

  it.each([
    [{ full_name: 'Sara Ali', full_name_ar: 'سارة علي' }, 'سارة علي'],
    [{ full_name: 'Sara Ali', full_name_ar: '' }, 'Sara Ali'],
    [{ full_name: 'Sara Ali', full_name_ar: null }, 'Sara Ali'],
  ])('the person %o is shown as %s', (person, shown) => expect(shownPersonName(person)).toBe(shown));
});

describe('relative time and footer label', () => {
  initI18n('ar');
  const now = new Date('2025-06-01T12:00:00Z');
  const ago = (minutes: number) => new Date(now.getTime() - minutes * 60000).toISOString();

  afterEach(() => i18n.changeLanguage('ar'));

  it.each([
    { minutes: 0, ar: 'الآن' },
    { minutes: 59, ar: '59د' },
    { minutes: 60, ar: '1س' },
    { minutes: 24 * 60 - 1, ar: '23س' },
    { minutes: 24 * 60, ar: '1ي' },
  ])('$minutes minutes ago reads $ar', ({ minutes, ar }) => {
    expect(relativeTime(ago(minutes), i18n.t, now)).toBe(ar);
  });

  it('joins the English unit without a space', async () => {
    await i18n.changeLanguage('en');
    expect(relativeTime(ago(5), i18n.t, now)).toBe('5m ago');
  });

  const branches = [
    { id: '54b76856-aaaa', name: 'Main', name_ar: 'الفرع الرئيسي' },
    { id: 'b2', name: 'North', name_ar: ' ' },
  ];
  it.each([
    ['default', 'الرئيسي'],
    ['54b76856-aaaa', 'الفرع الرئيسي'],
    ['b2', 'North'],
    ['main-branch', null],
  ])('branch %s reads %s', (id, label) => expect(branchLabel(id, branches)).toBe(label));
});

describe('dates', () => {
  const savedTz = process.env.TZ;
  afterEach(() => {
    process.env.TZ = savedTz;
  });

  // At 00:30 local time on the 1st in Khartoum (UTC+2) it is still the last day of the month in UTC:
  // the period starts on the local 1st while "today" is the UTC day before.
  it('keeps today in UTC against the local month', () => {
    process.env.TZ = 'Africa/Khartoum';
    const now = new Date('2025-03-31T22:30:00Z');
    expect(now.getDate()).toBe(1);
    expect(todayUtc(now)).toBe('2025-03-31');
    expect(defaultReportPeriod(now)).toEqual({ dateFrom: '2025-04-01', dateTo: '2025-03-31' });
  });
});

describe('footer clock', () => {
  // Local times: midnight and noon are the edges of the 12-hour clock.
  it.each([
    [new Date(2026, 11, 16, 0, 5), 'ar', '16/12/2026  12:05 ص'],
    [new Date(2026, 11, 16, 12, 0), 'ar', '16/12/2026  12:00 م'],
    [new Date(2026, 0, 2, 21, 7), 'ar', '02/01/2026  09:07 م'],
    [new Date(2026, 0, 2, 9, 7), 'en', '02/01/2026  09:07 AM'],
    [new Date(2026, 0, 2, 23, 59), 'en', '02/01/2026  11:59 PM'],
  ])('%s in %s reads %s, Latin digits only', (now, lang, text) => {
    expect(formatClock(now, lang)).toBe(text);
    expect(formatClock(now, lang)).not.toMatch(/[\u0660-\u0669]/);
  });
});
