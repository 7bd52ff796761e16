import { describe, expect, it } from 'vitest';

import { scheduleState } from './scheduleState';

// 23:30 UTC: a viewer east of UTC already lives on the 17th, yet the rows follow the UTC day.
const now = new Date('2026-12-16T23:30:00.000Z');

describe('instalment row state', () => {
  it.each([
    ['2026-12-15', false, 'overdue'],
    ['2025-01-01', false, 'overdue'],
    ['2026-12-16', false, 'dueSoon'],
    ['2026-12-17', false, 'dueSoon'],
    ['2026-12-18', false, 'pending'],
    ['2027-03-01', false, 'pending'],
    ['2026-12-15', true, 'paid'],
    ['2026-12-18', true, 'paid'],
  ] as const)('due %s, paid %s → %s', (due_date, is_paid, state) => {
    expect(scheduleState({ due_date, is_paid }, now)).toBe(state);
  });

  it('crosses a month end by the calendar, not by the day number', () => {
    const lastOfMonth = new Date('2026-01-31T12:00:00.000Z');
    expect(scheduleState({ due_date: '2026-02-01', is_paid: false }, lastOfMonth)).toBe('dueSoon');
    expect(scheduleState({ due_date: '2026-02-02', is_paid: false }, lastOfMonth)).toBe('pending');
  });
});
