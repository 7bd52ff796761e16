import { beforeAll, describe, expect, it } from 'vitest';

import { i18n, initI18n } from '../../lib/i18n';
import { signInErrorText } from './signInError';

describe('signInErrorText', () => {
  beforeAll(() => void initI18n('ar'));
  it.each([
    ['the back end refuses the credentials', 'بيانات الدخول غير صحيحة', 'بيانات الدخول غير صحيحة'],
    ['the name is held back', 'محاولات دخول كثيرة، حاول مرة أخرى بعد 2 ثانية', 'محاولات دخول كثيرة، حاول مرة أخرى بعد 2 ثانية'],
    ['the database is locked', 'database is locked', 'database is locked'],
    ['the page has no bridge key', 'unauthorized', 'هذه الصفحة لا تحمل مفتاح الوصول إلى البرنامج. افتحها من الرابط الذي يعرضه البرنامج عند تشغيله.'],
    ['a thrown error', new Error('Failed to fetch'), 'Failed to fetch'],
    ['nothing said', undefined, 'بيانات الدخول غير صحيحة'],
    ['an empty text', '', 'بيانات الدخول غير صحيحة'],
  ])('%s', (_, rejection, shown) => {
    expect(signInErrorText(rejection, i18n.t)).toBe(shown);
  });
});
