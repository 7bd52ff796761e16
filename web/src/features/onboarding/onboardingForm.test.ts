import { describe, expect, it } from 'vitest';

import { initI18n } from '../../lib/i18n';
import { buildPayload, checkStep1, checkStep2, EMPTY_FIELDS, type CreateFields } from './onboardingForm';

const ar = (key: string) => initI18n('ar').t(key);

const valid: CreateFields = {
  ...EMPTY_FIELDS,
  vavaraziName: ' QEV ',
  adminFullName: 'Admin',
  username: ' admin ',
  email: 'a@b.c',
  password: 'abc123',
  confirmPassword: 'abc123',
};

describe('manager account checks', () => {
  it.each([
    { name: 'user name blank', change: { username: '  ' }, error: 'اسم المستخدم مطلوب' },
    { name: 'full name blank', change: { adminFullName: ' ' }, error: 'الاسم الكامل مطلوب' },
    { name: 'e-mail without @ before any password check', change: { email: 'ab.c', password: 'x' }, error: 'البريد الإلكتروني غير صحيح' },
    { name: 'five characters', change: { password: 'ab12c', confirmPassword: 'ab12c' }, error: 'كلمة المرور يجب أن تكون 6 أحرف على الأقل' },
    { name: 'letters only', change: { password: 'abcdef', confirmPassword: 'abcdef' }, error: 'كلمة المرور يجب أن تحتوي على حرف ورقم على الأقل' },
    { name: 'digits only', change: { password: '123456', confirmPassword: '123456' }, error: 'كلمة المرور يجب أن تحتوي على حرف ورقم على الأقل' },
    {
      name: 'Arabic letters and digits',
      change: { password: 'كلمة123', confirmPassword: 'كلمة123' },
      error: 'كلمة المرور يجب أن تحتوي على حرف ورقم على الأقل',
    },
    { name: 'confirmation differs', change: { confirmPassword: 'abc124' }, error: 'كلمتا المرور غير متطابقتين' },
    { name: 'e-mail blank last', change: { email: ' ' }, error: 'البريد الإلكتروني مطلوب لربط الحساب السحابي' },
    { name: 'all good', change: {}, error: null },
  ])('$name', ({ change, error }) => {
    const key = checkStep2({ ...valid, ...change });
    expect(key === null ? null : ar(key)).toBe(error);
  });

  it('checks only the pharmacy name on the first step', () => {
    expect(ar(checkStep1({ ...EMPTY_FIELDS, vavaraziName: '  ' }) ?? '')).toBe('اسم الصيدلية مطلوب');
    expect(checkStep1({ ...EMPTY_FIELDS, vavaraziName: 'x' })).toBeNull();
  });
});

describe('payload', () => {
  it('trims, leaves out empty optional texts, defaults both branch names and keeps the password as typed', () => {
    expect(buildPayload({ ...valid, branchName: '   ', password: ' abc123', address: ' Khartoum ' })).toEqual({
      vavarazi_name: 'QEV',
      address: 'Khartoum',
      currency_code: 'SDG',
      timezone: 'Africa/Khartoum',
      branch_name: 'الفرع الرئيسي',
      branch_name_ar: 'الفرع الرئيسي',
      admin_username: 'admin',
      owner_email: 'a@b.c',
      admin_full_name: 'Admin',
      admin_password: ' abc123',
    });
  });
});
