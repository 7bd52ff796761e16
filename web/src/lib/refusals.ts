import type { TFunction } from 'i18next';

// The back end refuses a missing permission as its prefix followed by the feature's key
// ("ليس لديك صلاحية: accounts"); the user is told the feature's name in the interface language.
const NO_PERMISSION = 'ليس لديك صلاحية: ';

export function featureLabel(key: string, t: TFunction): string {
  const id = `common.features.${key.replace(/\./g, '_')}`;
  const label = t(id);
  return label === id ? key : label;
}

export function readableRefusal(text: string, t: TFunction): string {
  if (!text.startsWith(NO_PERMISSION)) return text;
  return t('common.noPermission', { feature: featureLabel(text.slice(NO_PERMISSION.length).trim(), t) });
}
