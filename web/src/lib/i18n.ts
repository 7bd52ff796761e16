// The interface texts: one namespace, Arabic by default and as the fallback, English beside it.
// Dictionaries live one file per group and language under locales/<lang>/<group>.json and are
// gathered here, so a new group needs no registration.
import i18n from 'i18next';
import { initReactI18next } from 'react-i18next';

export const LANG_KEY = 'app_lang';
export type Lang = 'ar' | 'en';

type Dict = Record<string, unknown>;

const files = import.meta.glob<Dict>('../locales/*/*.json', { eager: true, import: 'default' });

export function dictionaries(): Record<Lang, Dict> {
  const out: Record<Lang, Dict> = { ar: {}, en: {} };
  for (const [path, content] of Object.entries(files)) {
    const m = /locales\/(ar|en)\/([^/]+)\.json$/.exec(path);
    if (m) out[m[1] as Lang][m[2]] = content;
  }
  return out;
}

export function storedLang(): Lang {
  try {
    return window.localStorage.getItem(LANG_KEY) === 'en' ? 'en' : 'ar';
  } catch {
    return 'ar';
  }
}

let started = false;

export function initI18n(lang: Lang = storedLang()): typeof i18n {
  if (started) return i18n;
  started = true;
  const d = dictionaries();
  void i18n.use(initReactI18next).init({
    resources: { ar: { translation: d.ar }, en: { translation: d.en } },
    lng: lang,
    fallbackLng: 'ar',
    ns: ['translation'],
    defaultNS: 'translation',
    nsSeparator: false,
    keySeparator: '.',
    interpolation: { escapeValue: false },
    returnNull: false,
    initImmediate: false,
  } as Parameters<typeof i18n.init>[0]);
  return i18n;
}

// Arabic reads right to left; every other language left to right.
export function applyLanguageDirection(lang: string): void {
  const root = document.documentElement;
  root.lang = lang;
  root.dir = lang === 'ar' ? 'rtl' : 'ltr';
}

// The language switch, in order: the caller's state, the library, storage, the page direction.
// Nothing reloads; every text re-renders in place.
export async function switchLanguage(lang: Lang, setState?: (l: Lang) => void): Promise<void> {
  setState?.(lang);
  await i18n.changeLanguage(lang);
  try {
    window.localStorage.setItem(LANG_KEY, lang);
  } catch {
    // storage unavailable: the choice lasts for this page only
  }
  applyLanguageDirection(lang);
}

export { i18n };
