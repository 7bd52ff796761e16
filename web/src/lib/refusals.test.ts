import { beforeAll, describe, expect, it } from 'vitest';

import { i18n, initI18n } from './i18n';
import { readableRefusal } from './refusals';

describe('readableRefusal', () => {
  beforeAll(() => void initI18n('ar'));
  it.each([
    [
      'ليس لديك صلاحية: accounts',
      'لا تملك صلاحية «الحسابات». اطلب من مدير الصيدلية منحها لك.',
      "You do not have the “Accounts” permission. Ask the pharmacy's manager to grant it.",
    ],
    [
      'ليس لديك صلاحية: products.delete',
      'لا تملك صلاحية «حذف المنتجات». اطلب من مدير الصيدلية منحها لك.',
      "You do not have the “Delete Products” permission. Ask the pharmacy's manager to grant it.",
    ],
    [
      'ليس لديك صلاحية: something.new',
      'لا تملك صلاحية «something.new». اطلب من مدير الصيدلية منحها لك.',
      "You do not have the “something.new” permission. Ask the pharmacy's manager to grant it.",
    ],
    ['المبلغ كبير جداً', 'المبلغ كبير جداً', 'المبلغ كبير جداً'],
  ])('%s', async (text, ar, en) => {
    expect(readableRefusal(text, i18n.t)).toBe(ar);
    await i18n.changeLanguage('en');
    expect(readableRefusal(text, i18n.t)).toBe(en);
    await i18n.changeLanguage('ar');
  });
});
