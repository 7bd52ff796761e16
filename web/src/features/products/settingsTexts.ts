// The units dialog borrows its texts from the settings group. Until that group carries them, these
// stand in, so the dialog never shows bare keys; the dictionary wins as soon as it has the key.
import type { TFunction } from 'i18next';

const FALLBACK: Record<string, { ar: string; en: string }> = {
  'settings.units.title': { ar: 'إدارة وحدات القياس', en: 'Unit Management' },
  'settings.units.unitName': { ar: 'اسم الوحدة', en: 'Unit name' },
  'settings.units.unitNameAr': { ar: 'اسم الوحدة بالعربي', en: 'Arabic unit name' },
  'settings.units.unit': { ar: 'الوحدة', en: 'Unit' },
  'settings.status': { ar: 'الحالة', en: 'Status' },
  'settings.actions': { ar: 'الإجراءات', en: 'Actions' },
  'settings.active': { ar: 'نشط', en: 'Active' },
  'settings.inactive': { ar: 'غير نشط', en: 'Inactive' },
};

export function settingsText(t: TFunction, lang: string, key: string): string {
  const f = FALLBACK[key];
  return f ? t(key, { defaultValue: lang === 'en' ? f.en : f.ar }) : t(key);
}
