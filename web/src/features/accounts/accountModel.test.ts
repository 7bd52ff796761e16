import { describe, expect, it } from 'vitest';

import {
  editAccountRecord,
  editFormFrom,
  emptyNewAccount,
  ledgerTypeLabel,
  newAccountRecord,
  previewRequest,
  providerLabel,
  transferProblem,
  type Account,
} from './accountModel';

const bankAccount: Account = {
  id: 'a1',
  name: 'Bank',
  name_ar: 'بنك',
  account_type: 'bank',
  current_balance: 100000,
  is_default: false,
  is_active: true,
  bank_provider: 'bok',
  internal_fee: 500,
  external_fee: 1000,
  phone_label: '0912',
};

describe('new-account record', () => {
  it.each([
    {
      name: 'cash drops the bank fields typed before switching type',
      form: { ...emptyNewAccount(), name: 'Box', bank_provider: 'bok', internal_fee: 5, phone_label: 'x', opening_balance: 1000 },
      expect: {
        name: 'Box',
        name_ar: '',
        account_type: 'cash',
        opening_balance: 100000,
        is_default: false,
        bank_provider: '',
        internal_fee: 0,
        external_fee: 0,
        phone_label: '',
      },
    },
    {
      // 0.29 × 100 is 28.999… in binary floating point: rounding, not truncation, gives 29.
      name: 'bank keeps them, amounts in minor units rounded',
      form: {
        ...emptyNewAccount(),
        name: 'B',
        account_type: 'bank' as const,
        bank_provider: 'fib',
        internal_fee: 0.29,
        external_fee: 12.345,
        opening_balance: 0.1,
      },
      expect: {
        name: 'B',
        name_ar: '',
        account_type: 'bank',
        opening_balance: 10,
        is_default: false,
        bank_provider: 'fib',
        internal_fee: 29,
        external_fee: 1235,
        phone_label: '',
      },
    },
  ])('$name', ({ form, expect: want }) => {
    const record = newAccountRecord(form);
    expect(record).toEqual(want);
    expect(Object.keys(record)).toEqual(Object.keys(want));
  });
});

describe('edit record', () => {
  it.each([
    {
      name: 'bank: trimmed texts, fees in minor units, no default flag',
      type: 'bank',
      form: { ...editFormFrom(bankAccount), name: '  Bank 2 ', phone_label: ' 0999 ', internal_fee: 2.5 },
      expect: { name: 'Bank 2', name_ar: 'بنك', is_active: true, bank_provider: 'bok', phone_label: '0999', internal_fee: 250, external_fee: 1000 },
    },
    {
      name: 'cash: a cleared Arabic name is left out, the default flag is sent',
      type: 'cash',
      form: { ...editFormFrom({ ...bankAccount, account_type: 'cash' }), name_ar: '   ', is_default: true, is_active: false },
      expect: { name: 'Bank', is_active: false, is_default: true },
    },
  ])('$name', ({ type, form, expect: want }) => {
    expect(editAccountRecord(type, form)).toEqual(want);
  });
});

describe('transfer fields', () => {
  it.each([
    { from: 'a', to: 'b', amount: 250, preview: { from: 'a', to: 'b', minor: 25000 }, problem: null },
    { from: 'a', to: 'b', amount: 0.004, preview: null, problem: 'common.required' },
    { from: 'a', to: '', amount: 10, preview: null, problem: 'accounts.selectDestination' },
    { from: '', to: 'b', amount: 10, preview: null, problem: 'common.required' },
    { from: 'a', to: 'a', amount: 10, preview: null, problem: 'accounts.sameAccountError' },
    { from: 'a', to: 'a', amount: 0, preview: null, problem: 'common.required' },
  ])('$from → $to, $amount', ({ from, to, amount, preview, problem }) => {
    expect(previewRequest(from, to, amount)).toEqual(preview);
    expect(transferProblem(from, to, amount)).toBe(problem);
  });
});

describe('labels', () => {
  const t = (k: string) => `T:${k}`;
  it('reads known ledger types and providers through the dictionary, unknown ones raw', () => {
    const known = new Set(['accounts.type_sale_income']);
    expect(ledgerTypeLabel('sale_income', t, (k) => known.has(k))).toBe('T:accounts.type_sale_income');
    expect(ledgerTypeLabel('sale_void', t, (k) => known.has(k))).toBe('sale_void');
    expect(providerLabel('onb', t)).toBe('T:accounts.bankProviderOnb');
    expect(providerLabel('xyz', t)).toBe('xyz');
  });
});
