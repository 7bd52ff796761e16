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

// One text box or list of the wizard. A placeholder is either fixed text or, for the Latin
// examples, a key of the onboarding texts. A row of two sits side by side; a row of one spans the card.
export interface WizardField {
  name: keyof CreateFields;
  label: string;
  type?: 'email' | 'password';
  required?: boolean;
  dir?: 'ltr';
  autoComplete?: string;
  placeholder?: string;
  placeholderKey?: string;
  options?: { value: string; label: string }[];
}

export type WizardRow = WizardField[];

export const DEFAULT_BRANCH_NAME = 'الفرع الرئيسي';

export function checkStep1(f: CreateFields): string | null {
  return f.vavaraziName.trim() === '' ? 'اسم الصيدلية مطلوب' : null;
}

export function checkStep2(f: CreateFields): string | null {
  if (f.username.trim() === '') return 'اسم المستخدم مطلوب';
  if (f.adminFullName.trim() === '') return 'الاسم الكامل مطلوب';
  if (f.email.trim() !== '' && !f.email.includes('@')) return 'البريد الإلكتروني غير صحيح';
  if ([...f.password].length < 6) return 'كلمة المرور يجب أن تكون 6 أحرف على الأقل';
  if (!/[A-Za-z]/.test(f.password) || !/[0-9]/.test(f.password)) return 'كلمة المرور يجب أن تحتوي على حرف ورقم على الأقل';
  if (f.password !== f.confirmPassword) return 'كلمتا المرور غير متطابقتين';
  if (f.email.trim() === '') return 'البريد الإلكتروني مطلوب لربط الحساب السحابي';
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
  { value: 'SDG', label: 'جنيه سوداني (SDG)' },
  { value: 'USD', label: 'دولار أمريكي (USD)' },
  { value: 'SAR', label: 'ريال سعودي (SAR)' },
  { value: 'AED', label: 'درهم إماراتي (AED)' },
  { value: 'EGP', label: 'جنيه مصري (EGP)' },
];

export const TIMEZONES = [
  { value: 'Africa/Khartoum', label: 'الخرطوم (GMT+3)' },
  { value: 'Asia/Riyadh', label: 'الرياض (GMT+3)' },
  { value: 'Asia/Dubai', label: 'دبي (GMT+4)' },
  { value: 'Africa/Cairo', label: 'القاهرة (GMT+2)' },
  { value: 'UTC', label: 'UTC (GMT+0)' },
];

export const PHARMACY_ROWS: WizardRow[] = [
  [
    { name: 'vavaraziName', label: 'اسم الصيدلية (إنجليزي) *', required: true, dir: 'ltr', placeholderKey: 'onboarding.vavaraziNamePlaceholder' },
    { name: 'vavaraziNameAr', label: 'اسم الصيدلية (عربي)', placeholder: 'صيدلية QEV' },
  ],
  [
    { name: 'licenseNumber', label: 'رقم الترخيص', dir: 'ltr', placeholderKey: 'onboarding.licensePlaceholder' },
    { name: 'phone', label: 'رقم الهاتف', dir: 'ltr', placeholder: '0912345678' },
  ],
  [{ name: 'address', label: 'العنوان', placeholder: 'الخرطوم، السودان' }],
  [
    { name: 'currency', label: 'العملة', options: CURRENCIES },
    { name: 'timezone', label: 'المنطقة الزمنية', options: TIMEZONES },
  ],
];

export const BRANCH_ROWS: WizardRow[] = [
  [
    { name: 'branchName', label: 'اسم الفرع (إنجليزي) *', required: true, dir: 'ltr', placeholderKey: 'onboarding.mainBranchPlaceholder' },
    { name: 'branchNameAr', label: 'اسم الفرع (عربي)', placeholder: DEFAULT_BRANCH_NAME },
  ],
];

export const ADMIN_ROWS: WizardRow[] = [
  [
    { name: 'adminFullName', label: 'الاسم الكامل (إنجليزي) *', required: true, dir: 'ltr', placeholderKey: 'onboarding.adminNamePlaceholder' },
    { name: 'adminFullNameAr', label: 'الاسم الكامل (عربي)', placeholder: 'مدير النظام' },
  ],
  [
    {
      name: 'username',
      label: 'اسم المستخدم (للتطبيق) *',
      required: true,
      dir: 'ltr',
      autoComplete: 'username',
      placeholderKey: 'onboarding.usernamePlaceholder',
    },
    {
      name: 'email',
      type: 'email',
      label: 'البريد الإلكتروني *',
      required: true,
      dir: 'ltr',
      autoComplete: 'email',
      placeholderKey: 'onboarding.emailPlaceholder',
    },
  ],
  [
    { name: 'password', type: 'password', label: 'كلمة المرور *', required: true, autoComplete: 'new-password', placeholder: '6 أحرف على الأقل' },
    {
      name: 'confirmPassword',
      type: 'password',
      label: 'تأكيد كلمة المرور *',
      required: true,
      autoComplete: 'new-password',
      placeholder: 'أعد إدخال كلمة المرور',
    },
  ],
];
