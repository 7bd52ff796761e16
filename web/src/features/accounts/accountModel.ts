// The accounts screen's records and the pure rules behind its forms: what each dialog sends, how a
// ledger type and a bank provider read, and which fee preview a combination of fields asks for.
import type { Account, AccountData, AccountLedger, TransferFeePreview, UpdateAccountData } from '../../lib/commands.gen';
import { toMajor, toMinor } from '../../lib/money';

export type { Account, AccountsSummary, LedgerEntry } from '../../lib/commands.gen';
export type Ledger = AccountLedger;
export type FeePreview = TransferFeePreview;

type Translate = (key: string) => string;

export const BANK_PROVIDERS: { code: string; key: string }[] = [
  { code: 'bok', key: 'accounts.bankProviderBok' },
  { code: 'fib', key: 'accounts.bankProviderFib' },
  { code: 'onb', key: 'accounts.bankProviderOnb' },
  { code: 'other', key: 'accounts.bankProviderOther' },
];

// A stored code outside the fixed list is shown as stored.
export function providerLabel(code: string, t: Translate): string {
  const known = BANK_PROVIDERS.find((p) => p.code === code);
  return known ? t(known.key) : code;
}

// A ledger type with a text of its own reads that text; any other type is shown raw, so postings
// of future writers stay readable.
export function ledgerTypeLabel(type: string, t: Translate, exists: (key: string) => boolean): string {
  const key = `accounts.type_${type}`;
  return exists(key) ? t(key) : type;
}

export interface NewAccountForm {
  name: string;
  name_ar: string;
  account_type: 'cash' | 'bank';
  opening_balance: number;
  is_default: boolean;
  bank_provider: string;
  internal_fee: number;
  external_fee: number;
  phone_label: string;
}

export function emptyNewAccount(): NewAccountForm {
  return {
    name: '',
    name_ar: '',
    account_type: 'cash',
    opening_balance: 0,
    is_default: false,
    bank_provider: '',
    internal_fee: 0,
    external_fee: 0,
    phone_label: '',
  };
}

// All nine keys always travel; a cash account carries no provider, label or fees, whatever was typed
// while the form showed the bank fields.
export function newAccountRecord(f: NewAccountForm): AccountData {
  const bank = f.account_type === 'bank';
  return {
    name: f.name,
    name_ar: f.name_ar,
    account_type: f.account_type,
    opening_balance: toMinor(f.opening_balance),
    is_default: f.is_default,
    bank_provider: bank ? f.bank_provider : '',
    internal_fee: bank ? toMinor(f.internal_fee) : 0,
    external_fee: bank ? toMinor(f.external_fee) : 0,
    phone_label: bank ? f.phone_label : '',
  };
}

export interface EditAccountForm {
  name: string;
  name_ar: string;
  is_active: boolean;
  is_default: boolean;
  bank_provider: string;
  phone_label: string;
  internal_fee: number;
  external_fee: number;
}

export function editFormFrom(a: Account): EditAccountForm {
  return {
    name: a.name,
    name_ar: a.name_ar ?? '',
    is_active: a.is_active,
    is_default: a.is_default,
    bank_provider: a.bank_provider ?? '',
    phone_label: a.phone_label ?? '',
    internal_fee: toMajor(a.internal_fee),
    external_fee: toMajor(a.external_fee),
  };
}

// Only the keys the account's type offers are sent; a cleared Arabic name is left out, so the
// stored one stays.
export function editAccountRecord(accountType: string, f: EditAccountForm): UpdateAccountData {
  const data: UpdateAccountData = { name: f.name.trim() };
  const nameAr = f.name_ar.trim();
  if (nameAr) data.name_ar = nameAr;
  data.is_active = f.is_active;
  if (accountType === 'bank') {
    data.bank_provider = f.bank_provider;
    data.phone_label = f.phone_label.trim();
    data.internal_fee = toMinor(f.internal_fee);
    data.external_fee = toMinor(f.external_fee);
  } else if (accountType === 'cash') {
    data.is_default = f.is_default;
  }
  return data;
}

// The preview to ask for, or null when the fields do not yet name a transfer.
export function previewRequest(from: string, to: string, amount: number): { from: string; to: string; minor: number } | null {
  const minor = toMinor(amount);
  if (!from || !to || from === to || !(minor > 0)) return null;
  return { from, to, minor };
}

// The first failing check of a transfer, as a text key, or null when it may be sent.
export function transferProblem(from: string, to: string, amount: number): string | null {
  if (!(toMinor(amount) > 0)) return 'common.required';
  if (!from) return 'common.required';
  if (!to) return 'accounts.selectDestination';
  if (from === to) return 'accounts.sameAccountError';
  return null;
}
