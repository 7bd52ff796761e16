import { describe, expect, it } from 'vitest';

import { dictionaries, i18n, initI18n } from './i18n';

// Keys only the Arabic dictionary holds; in English they show the Arabic text.
const ARABIC_ONLY = new Set([
  'pos.rxConfirm',
  'pos.rxHint',
  'pos.rxPharmacistId',
  'pos.rxPharmacistPlaceholder',
  'pos.rxTitle',
  'purchases.invoicesTab',
  'sales.invoicesTab',
  'settings.backup.autoSyncNote',
  'settings.backup.cloudBackupBtn',
  'settings.backup.cloudConnected',
  'settings.backup.cloudDescription',
  'settings.backup.cloudDisconnected',
  'settings.backup.lastBackup',
  'settings.backup.localDescription',
  'settings.backup.noBackupYet',
  'settings.general.changeLogo',
  'settings.general.logoHint',
  'settings.general.logoSaved',
  'settings.general.logoTooLarge',
  'settings.general.vavaraziLogo',
  'settings.general.removeLogo',
  'settings.general.uploadLogo',
]);

function leafKeys(tree: unknown, prefix = ''): string[] {
  if (typeof tree !== 'object' || tree === null) return [prefix];
  return Object.entries(tree).flatMap(([k, v]) => leafKeys(v, prefix ? `${prefix}.${k}` : k));
}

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
    const ar = new Set(leafKeys(d.ar));
    const en = new Set(leafKeys(d.en));
    expect([...en].filter((k) => !ar.has(k))).toEqual([]);
    expect([...ar].filter((k) => !en.has(k) && !ARABIC_ONLY.has(k))).toEqual([]);
    // The frame's own groups alone hold more than 90 keys: a smaller count means a group failed to load.
    expect(ar.size).toBeGreaterThan(90);
  });
});
