// The state of one instalment row. Dates are compared as year-month-day texts of the UTC calendar,
// the same day the back end calls today, so a row never flips with the viewer's time zone.
import type { PaymentSchedule } from '../../lib/commands.gen';

export type ScheduleState = 'paid' | 'overdue' | 'dueSoon' | 'pending';

const DAY_MS = 86_400_000;

export function scheduleState(s: Pick<PaymentSchedule, 'is_paid' | 'due_date'>, now: Date = new Date()): ScheduleState {
  if (s.is_paid) return 'paid';
  const today = now.toISOString().slice(0, 10);
  const tomorrow = new Date(now.getTime() + DAY_MS).toISOString().slice(0, 10);
  if (s.due_date < today) return 'overdue';
  if (s.due_date <= tomorrow) return 'dueSoon';
  return 'pending';
}
