import { describe, expect, it } from 'vitest';

import { dictionaries, i18n, initI18n } from './i18n';

// Every Arabic text has its English one: the whole interface follows the chosen language.

function leafKeys(tree: unknown, prefix = ''): string[] {
  if (typeof tree !== 'object' || tree === null) return [prefix];
  return Object.entries(tree).flatMap(([k, v]) => leafKeys(v, prefix ? `${prefix}.${k}` : k));
}

describe('counts', () => {
  initI18n('ar');
  // Arabic: 0 zero, 1 one, 2 two, 3-10 few, 11-99 many, 100 other; English: 1 one, else other.
  it.each([
    ['ar', 0, 'تم إتلاف 0 وحدة من الدفعة B7.'],
    ['ar', 1, 'تم إتلاف وحدة واحدة من الدفعة B7.'],
    ['ar', 2, 'تم إتلاف وحدتين من الدفعة B7.'],
    ['ar', 3, 'تم إتلاف 3 وحدات من الدفعة B7.'],
    ['ar', 11, 'تم إتلاف 11 وحدة من الدفعة B7.'],
    ['ar', 100, 'تم إتلاف 100 وحدة من الدفعة B7.'],
    ['en', 1, '1 unit of batch B7 was disposed of.'],
    ['en', 2, '2 units of batch B7 were disposed of.'],
  ])('%s %i', async (lang, count, text) => {
    await i18n.changeLanguage(lang);
    expect(i18n.t('warehouse.dispose.done', { count, batch: 'B7' })).toBe(text);
    await i18n.changeLanguage('ar');
  });
});

describe('list counts', () => {
  initI18n('ar');
  it.each([
    ['ar', 'customers.count', 0, 'لا يوجد عملاء'],
    ['ar', 'customers.count', 1, 'عميل واحد'],
    ['ar', 'customers.count', 2, 'عميلان'],
    ['ar', 'customers.count', 7, '7 عملاء'],
    ['ar', 'customers.count', 25, '25 عميلاً'],
    ['ar', 'customers.count', 100, '100 عميل'],
    ['ar', 'expenses.count', 1, 'مصروف واحد'],
    ['ar', 'suppliers.count', 3, '3 موردين'],
    ['ar', 'common.lineCount', 2, 'صنفان'],
    ['en', 'customers.count', 1, '1 customer'],
    ['en', 'customers.count', 0, '0 customers'],
    ['en', 'common.lineCount', 3, '3 lines'],
  ])('%s %s %i', async (lang, key, count, text) => {
    await i18n.changeLanguage(lang);
    expect(i18n.t(key, { count })).toBe(text);
    await i18n.changeLanguage('ar');
  });

  it("joins a list with the language's own comma", async () => {
    expect(['أ', 'ب'].join(i18n.t('common.listSeparator'))).toBe('أ، ب');
    await i18n.changeLanguage('en');
    expect(['a', 'b'].join(i18n.t('common.listSeparator'))).toBe('a, b');
    await i18n.changeLanguage('ar');
  });
});

describe('texts', () => {
  initI18n('ar');

  it('looks up, falls back to Arabic, then to the key', async () => {
    i18n.addResourceBundle('ar', 'translation', { fixture: { onlyArabic: 'نص عربي' } }, true, true);
    await i18n.changeLanguage('en');
    expect(i18n.t('nav.dashboard')).toBe('Dashboard');
    expect(i18n.t('fixture.onlyArabic')).toBe('نص عربي');
    expect(i18n.t('no.such.key')).toBe('no.such.key');
    await i18n.changeLanguage('ar');
    expect(i18n.t('nav.dashboard')).toBe('لوحة التحكم');
  });

  it('fills placeholders without escaping (the renderer escapes)', () => {
    i18n.addResourceBundle('ar', 'translation', { fixture: { greet: 'مرحباً {{name}}' } }, true, true);
    expect(i18n.t('fixture.greet', { name: '<b>x</b>' })).toBe('مرحباً <b>x</b>');
  });

  it('reaches a key with a dot inside a nested group', () => {
    i18n.addResourceBundle('ar', 'translation', { settings: { permissionLabels: { products: 'المنتجات', 'products.edit': 'تعديل المنتجات' } } }, true, true);
    expect(i18n.t('settings.permissionLabels.products')).toBe('المنتجات');
    expect(i18n.t('settings.permissionLabels.products.edit')).toBe('تعديل المنتجات');
  });

  it('keeps the two dictionaries in step', () => {
    const d = dictionaries();
    // A count's forms are one key: Arabic has six plural forms, English two.
    const base = (k: string) => k.replace(/_(zero|one|two|few|many|other)$/, '');
    const ar = new Set(leafKeys(d.ar).map(base));
    const en = new Set(leafKeys(d.en).map(base));
    expect([...en].filter((k) => !ar.has(k))).toEqual([]);
    expect([...ar].filter((k) => !en.has(k))).toEqual([]);
    // The frame's own groups alone hold more than 90 keys: a smaller count means a group failed to load.
    expect(ar.size).toBeGreaterThan(90);
  });
});
