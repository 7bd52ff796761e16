// The expenses screen's records and the pure rules of its dialog: where the first values come from,
// which fields fail, and what each form sends.
import { todayUtc } from '../../lib/format';
import type { Expense, ExpenseCategory, ExpenseCategoryData, ExpenseData, ExpenseTemplate, ExpenseTemplateData } from '../../lib/commands.gen';
import { minorToInput, readMoney } from '../../lib/money';

export type { CategoryTotal, Expense, ExpenseSummary } from '../../lib/commands.gen';
export type Category = ExpenseCategory;
export type Template = ExpenseTemplate;

export interface PayingAccount {
  id: string;
  name: string;
}

export interface ExpenseForm {
  amount: string;
  description: string;
  category_id: string;
  payment_method: string;
  account_id: string;
  expense_date: string;
  notes: string;
}

export type FormField = 'amount' | 'description' | 'category_id' | 'account_id';

export const DEFAULT_CATEGORY_COLOR = '#0FA3A6';

function majorText(minor: number): string {
  return minor ? minorToInput(minor) : '';
}

// First available wins: the expense being edited, then the template, then the screen's first entry.
export function initialForm(
  expense: Expense | null,
  template: Template | null,
  categories: Category[],
  accounts: PayingAccount[],
  now: Date = new Date(),
): ExpenseForm {
  return {
    amount: expense ? majorText(expense.amount) : template ? majorText(template.default_amount) : '',
    description: expense?.description ?? '',
    category_id: expense?.category_id || template?.category_id || categories[0]?.id || '',
    payment_method: expense?.payment_method || template?.payment_method || 'cash',
    account_id: expense?.account_id || template?.account_id || accounts[0]?.id || '',
    expense_date: expense ? expense.expense_date.slice(0, 10) : todayUtc(now),
    notes: expense?.notes ?? '',
  };
}

// An empty or unreadable amount counts as 0, and so does one with more decimals than the currency.
export function amountMinor(text: string): number {
  const r = readMoney(text);
  return r.ok ? (r.value ?? 0) : 0;
}

export function formErrors(f: ExpenseForm): Set<FormField> {
  const bad = new Set<FormField>();
  if (!f.description.trim()) bad.add('description');
  if (!(amountMinor(f.amount) > 0)) bad.add('amount');
  if (!f.category_id) bad.add('category_id');
  if (!f.account_id) bad.add('account_id');
  return bad;
}

export function expenseRecord(f: ExpenseForm): ExpenseData {
  return {
    amount: amountMinor(f.amount),
    description: f.description.trim(),
    category_id: f.category_id,
    payment_method: f.payment_method,
    account_id: f.account_id,
    expense_date: f.expense_date,
    // Blank notes are no notes.
    notes: f.notes.trim() ? f.notes : null,
  };
}

export interface TemplateForm {
  name: string;
  name_ar: string;
  category_id: string;
  default_amount: number;
}

// "No category" and "no account" travel as null: the template's columns reference other tables, and
// an empty text names no row there.
export function templateRecord(f: TemplateForm, accounts: PayingAccount[]): ExpenseTemplateData {
  return {
    name: f.name.trim(),
    name_ar: f.name_ar.trim() || null,
    category_id: f.category_id || null,
    default_amount: f.default_amount,
    payment_method: 'cash',
    account_id: accounts[0]?.id || null,
  };
}

// `icon` travels as before; the back end does not read it.
export function categoryRecord(name: string, nameAr: string, color: string): ExpenseCategoryData & { icon: string } {
  const n = name.trim();
  return { name: n, name_ar: nameAr.trim() || n, color, icon: 'folder' };
}

export function categoryLabel(c: { name?: string | null; name_ar?: string | null }): string {
  return c.name_ar || c.name || '';
}
