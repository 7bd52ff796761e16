// Date, time and label formatting shared by every screen. Money has its own module, lib/money.ts.
import { showDay } from './day';
import { FIXED } from './fixedTexts';

// A stored date or time stamp shown as its calendar day, day/month/year.
export function formatDate(value: string | null | undefined): string {
  return showDay((value ?? '').slice(0, 10));
}

// A record as lists and choices name it: its Arabic name when it has one. An Arabic name of blanks
// only (a form saved with the field left empty) counts as none.
export function shownName(x: { name: string; name_ar?: string | null }): string {
  return x.name_ar?.trim() ? x.name_ar : x.name;
}

// A person (a user, a cashier) by the same rule.
export function shownPersonName(x: { full_name: string; full_name_ar?: string | null }): string {
  return shownName({ name: x.full_name, name_ar: x.full_name_ar });
}

// "Today" for forms and filters: the UTC calendar day.
export function todayUtc(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10);
}

function localDay(d: Date): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

// A report period's default: the first day of the local month up to today (UTC, as above).
export function defaultReportPeriod(now: Date = new Date()): { dateFrom: string; dateTo: string } {
  return { dateFrom: localDay(new Date(now.getFullYear(), now.getMonth(), 1)), dateTo: todayUtc(now) };
}

type Translate = (key: string) => string;

// Elapsed time in whole units, floored, with the unit joined to the number without a space.
export function relativeTime(createdAt: string, t: Translate, now: Date = new Date()): string {
  const created = Date.parse(createdAt);
  const minutes = Number.isNaN(created) ? 0 : Math.floor((now.getTime() - created) / 60000);
  if (minutes < 1) return t('notifications.justNow');
  if (minutes < 60) return `${minutes}${t('notifications.minutesAgo')}`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}${t('notifications.hoursAgo')}`;
  return `${Math.floor(hours / 24)}${t('notifications.daysAgo')}`;
}

// The footer's branch label: the branch's own name; the fallback branch of a fresh page is the main
// one; an id not among the branches read (yet) names nothing rather than showing part of an id.
export function branchLabel(branchId: string, branches: readonly { id: string; name: string; name_ar?: string | null }[] = []): string | null {
  const found = branches.find((b) => b.id === branchId);
  if (found) return shownName(found);
  return branchId === 'default' ? FIXED.mainBranch : null;
}

// The footer clock: local date, two spaces, local 12-hour time, with Latin digits in both languages
// like every other figure. Built by hand: the engines' Arabic locale data disagree on the digits.
export function formatClock(now: Date, lang: string): string {
  const p = (n: number) => String(n).padStart(2, '0');
  const hour = now.getHours() % 12 || 12;
  const pm = now.getHours() >= 12;
  const time = `${p(hour)}:${p(now.getMinutes())}`;
  // Day/month/year in both languages, as every day on the screens.
  const day = `${p(now.getDate())}/${p(now.getMonth() + 1)}/${now.getFullYear()}`;
  return lang === 'en' ? `${day}  ${time} ${pm ? 'PM' : 'AM'}` : `${day}  ${time} ${pm ? 'م' : 'ص'}`;
}
