import { describe, expect, it } from 'vitest';

import { amountMinor, categoryRecord, expenseRecord, formErrors, initialForm, templateRecord, type Expense, type Template } from './expenseModel';

const categories = [
  { id: 'c1', tenant_id: 't', is_active: true, name: 'Rent', name_ar: 'إيجار', color: '#111111' },
  { id: 'c2', tenant_id: 't', is_active: true, name: 'Other', name_ar: null, color: '#222222' },
];
const accounts = [
  { id: 'a1', name: 'Cash box' },
  { id: 'a2', name: 'Bank' },
];
const expense: Expense = {
  id: 'e1',
  description: 'Power bill',
  amount: 1250,
  category_id: 'c2',
  category_name: 'Other',
  category_name_ar: null,
  category_color: '#222222',
  payment_method: 'bank_transfer',
  expense_date: '2024-03-09T00:00:00Z',
  account_id: 'a2',
  account_name: 'Bank',
  created_by_name: 'Admin',
  created_at: '2024-03-09T10:00:00.000Z',
  notes: 'March',
};
const template: Template = {
  id: 't1',
  name: 'Water',
  name_ar: null,
  category_id: null,
  category_color: null,
  default_amount: 2500,
  payment_method: 'bank_transfer',
  account_id: 'a2',
  sort_order: 0,
};
const now = new Date('2024-05-31T23:30:00Z');

describe('expense dialog initial values', () => {
  it.each([
    {
      name: 'editing: everything from the expense',
      args: [expense, null],
      expect: {
        amount: '12.5',
        description: 'Power bill',
        category_id: 'c2',
        payment_method: 'bank_transfer',
        account_id: 'a2',
        expense_date: '2024-03-09',
        notes: 'March',
      },
    },
    {
      name: 'template without category: its amount, the first category',
      args: [null, template],
      expect: { amount: '25', description: '', category_id: 'c1', payment_method: 'bank_transfer', account_id: 'a2', expense_date: '2024-05-31', notes: '' },
    },
    {
      name: 'empty: first category and account, cash, UTC today',
      args: [null, null],
      expect: { amount: '', description: '', category_id: 'c1', payment_method: 'cash', account_id: 'a1', expense_date: '2024-05-31', notes: '' },
    },
  ] as const)('$name', ({ args, expect: want }) => {
    expect(initialForm(args[0], args[1], categories, accounts, now)).toEqual(want);
  });

  it('has no category or account to offer when the screen has none', () => {
    const f = initialForm(null, null, [], [], now);
    expect([f.category_id, f.account_id]).toEqual(['', '']);
    expect([...formErrors(f)].sort()).toEqual(['account_id', 'amount', 'category_id', 'description']);
  });
});

describe('expense record', () => {
  it.each([
    { text: '12.5', minor: 1250 },
    { text: '0.29', minor: 29 },
    { text: '', minor: 0 },
    { text: '-3', minor: -300 },
  ])('amount "$text" is $minor minor units', ({ text, minor }) => {
    expect(amountMinor(text)).toBe(minor);
  });

  it('refuses a zero or negative amount and a blank description, then sends the form', () => {
    const base = initialForm(null, null, categories, accounts, now);
    expect([...formErrors({ ...base, amount: '0', description: '  x ' })]).toEqual(['amount']);
    expect([...formErrors({ ...base, amount: '-1', description: ' ' })].sort()).toEqual(['amount', 'description']);
    expect(expenseRecord({ ...base, amount: '12.5', description: ' Tea ' })).toEqual({
      amount: 1250,
      description: 'Tea',
      category_id: 'c1',
      payment_method: 'cash',
      account_id: 'a1',
      expense_date: '2024-05-31',
      notes: null,
    });
  });
});

describe('template and category records', () => {
  it('sends "no category" and "no account" as null, never as an empty id', () => {
    expect(templateRecord({ name: ' Tea ', name_ar: '', category_id: '', default_amount: 2500 }, [])).toEqual({
      name: 'Tea',
      name_ar: null,
      category_id: null,
      default_amount: 2500,
      payment_method: 'cash',
      account_id: null,
    });
    expect(templateRecord({ name: 'Tea', name_ar: 'شاي', category_id: 'c1', default_amount: 0 }, accounts)).toMatchObject({
      name_ar: 'شاي',
      category_id: 'c1',
      account_id: 'a1',
    });
  });

  it('falls back to the Latin name for the Arabic one', () => {
    expect(categoryRecord('Fuel', '', '#0FA3A6')).toEqual({ name: 'Fuel', name_ar: 'Fuel', color: '#0FA3A6', icon: 'folder' });
    expect(categoryRecord('Fuel', 'وقود', '#123456').name_ar).toBe('وقود');
  });
});
