import type { OnboardingData } from '../../lib/commands.gen';

// The first-run wizard's checks and the payload it sends. Checks run in a fixed order and the first
// failure wins, so the user always sees one clear message.
export interface CreateFields {
  vavaraziName: string;
  vavaraziNameAr: string;
  licenseNumber: string;
  phone: string;
  address: string;
  currency: string;
  timezone: string;
  branchName: string;
  branchNameAr: string;
  adminFullName: string;
  adminFullNameAr: string;
  username: string;
  email: string;
  password: string;
  confirmPassword: string;
}

export const EMPTY_FIELDS: CreateFields = {
  vavaraziName: '',
  vavaraziNameAr: '',
  licenseNumber: '',
  phone: '',
  address: '',
  currency: 'SDG',
  timezone: 'Africa/Khartoum',
  branchName: '',
  branchNameAr: '',
  adminFullName: '',
  adminFullNameAr: '',
  username: '',
  email: '',
  password: '',
  confirmPassword: '',
};

// One text box or list of the wizard; labels and examples are keys of the interface texts. A row
// of two sits side by side; a row of one spans the card.
export interface WizardField {
  name: keyof CreateFields;
  labelKey: string;
  type?: 'email' | 'password';
  required?: boolean;
  dir?: 'ltr';
  autoComplete?: string;
  placeholderKey?: string;
  options?: { value: string; labelKey: string }[];
}

export type WizardRow = WizardField[];

export const DEFAULT_BRANCH_NAME = 'الفرع الرئيسي';

// The checks answer with the key of the refusal's text.
export function checkStep1(f: CreateFields): string | null {
  return f.vavaraziName.trim() === '' ? 'onboarding.err.pharmacyName' : null;
}

export function checkStep2(f: CreateFields): string | null {
  if (f.username.trim() === '') return 'onboarding.err.username';
  if (f.adminFullName.trim() === '') return 'onboarding.err.fullName';
  if (f.email.trim() !== '' && !f.email.includes('@')) return 'onboarding.err.emailInvalid';
  if ([...f.password].length < 6) return 'onboarding.err.passwordShort';
  if (!/[A-Za-z]/.test(f.password) || !/[0-9]/.test(f.password)) return 'onboarding.err.passwordMix';
  if (f.password !== f.confirmPassword) return 'onboarding.err.passwordMismatch';
  if (f.email.trim() === '') return 'onboarding.err.emailRequired';
  return null;
}

// Texts are trimmed and empty optional ones left out; the password goes exactly as typed.
export function buildPayload(f: CreateFields): OnboardingData {
  // An empty optional text is undefined, which JSON leaves out.
  const optional = (value: string) => value.trim() || undefined;
  return {
    vavarazi_name: f.vavaraziName.trim(),
    vavarazi_name_ar: optional(f.vavaraziNameAr),
    phone: optional(f.phone),
    address: optional(f.address),
    license_number: optional(f.licenseNumber),
    currency_code: f.currency,
    timezone: f.timezone,
    branch_name: f.branchName.trim() || DEFAULT_BRANCH_NAME,
    branch_name_ar: f.branchNameAr.trim() || DEFAULT_BRANCH_NAME,
    admin_username: f.username.trim(),
    owner_email: optional(f.email),
    admin_full_name: f.adminFullName.trim(),
    admin_full_name_ar: optional(f.adminFullNameAr),
    admin_password: f.password,
  };
}

export const CURRENCIES = [
  { value: 'SDG', labelKey: 'onboarding.currency.SDG' },
  { value: 'USD', labelKey: 'onboarding.currency.USD' },
  { value: 'SAR', labelKey: 'onboarding.currency.SAR' },
  { value: 'AED', labelKey: 'onboarding.currency.AED' },
  { value: 'EGP', labelKey: 'onboarding.currency.EGP' },
];

export const TIMEZONES = [
  { value: 'Africa/Khartoum', labelKey: 'onboarding.tz.khartoum' },
  { value: 'Asia/Riyadh', labelKey: 'onboarding.tz.riyadh' },
  { value: 'Asia/Dubai', labelKey: 'onboarding.tz.dubai' },
  { value: 'Africa/Cairo', labelKey: 'onboarding.tz.cairo' },
  { value: 'UTC', labelKey: 'onboarding.tz.utc' },
];

export const PHARMACY_ROWS: WizardRow[] = [
  [
    { name: 'vavaraziName', labelKey: 'onboarding.f.vavaraziName', required: true, dir: 'ltr', placeholderKey: 'onboarding.vavaraziNamePlaceholder' },
    { name: 'vavaraziNameAr', labelKey: 'onboarding.f.vavaraziNameAr', placeholderKey: 'onboarding.ph.vavaraziNameAr' },
  ],
  [
    { name: 'licenseNumber', labelKey: 'onboarding.f.licenseNumber', dir: 'ltr', placeholderKey: 'onboarding.licensePlaceholder' },
    { name: 'phone', labelKey: 'onboarding.f.phone', dir: 'ltr', placeholderKey: 'onboarding.ph.phone' },
  ],
  [{ name: 'address', labelKey: 'onboarding.f.address', placeholderKey: 'onboarding.ph.address' }],
  [
    { name: 'currency', labelKey: 'onboarding.f.currency', options: CURRENCIES },
    { name: 'timezone', labelKey: 'onboarding.f.timezone', options: TIMEZONES },
  ],
];

export const BRANCH_ROWS: WizardRow[] = [
  [
    { name: 'branchName', labelKey: 'onboarding.f.branchName', required: true, dir: 'ltr', placeholderKey: 'onboarding.mainBranchPlaceholder' },
    { name: 'branchNameAr', labelKey: 'onboarding.f.branchNameAr', placeholderKey: 'onboarding.ph.branchNameAr' },
  ],
];

export const ADMIN_ROWS: WizardRow[] = [
  [
    { name: 'adminFullName', labelKey: 'onboarding.f.adminFullName', required: true, dir: 'ltr', placeholderKey: 'onboarding.adminNamePlaceholder' },
    { name: 'adminFullNameAr', labelKey: 'onboarding.f.adminFullNameAr', placeholderKey: 'onboarding.ph.adminFullNameAr' },
  ],
  [
    {
      name: 'username',
      labelKey: 'onboarding.f.username',
      required: true,
      dir: 'ltr',
      autoComplete: 'username',
      placeholderKey: 'onboarding.usernamePlaceholder',
    },
    {
      name: 'email',
      type: 'email',
      labelKey: 'onboarding.f.email',
      required: true,
      dir: 'ltr',
      autoComplete: 'email',
      placeholderKey: 'onboarding.emailPlaceholder',
    },
  ],
  [
    {
      name: 'password',
      type: 'password',
      labelKey: 'onboarding.f.password',
      required: true,
      autoComplete: 'new-password',
      placeholderKey: 'onboarding.ph.password',
    },
    {
      name: 'confirmPassword',
      type: 'password',
      labelKey: 'onboarding.f.confirmPassword',
      required: true,
      autoComplete: 'new-password',
      placeholderKey: 'onboarding.ph.confirmPassword',
    },
  ],
];
