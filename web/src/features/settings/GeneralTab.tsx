// The general tab: the pharmacy profile with its receipt texts and logo, the interface language,
// and the application updates at the end.
import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import { Languages } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { Input } from '../../components/Input';
import { TextArea } from '../../components/TextArea';
import { useToast } from '../../components/Toast';
import { getTenantSettings, getVavaraziLogo, saveVavaraziLogo, updateTenantSettings } from '../../lib/api';
import { storedLang, switchLanguage, type Lang } from '../../lib/i18n';
import { useSaving } from '../../lib/useSaving';
import { INITIAL_PROFILE, LOGO_MAX_BYTES, logoBase64, printsLogo, profileForm, type ProfileForm } from './settingsModel';
import { UpdatesCard } from './UpdatesCard';

type TextKey = Exclude<keyof ProfileForm, 'print_logo'>;

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error?.message ?? 'FileReader');
    reader.readAsDataURL(file);
  });
}

export function GeneralTab() {
  const { t } = useTranslation();
  const { toast, showToast, showError } = useToast();
  const [form, setForm] = useState<ProfileForm>(INITIAL_PROFILE);
  const [loading, setLoading] = useState(true);
  const { saving, run } = useSaving(showError);
  const [logo, setLogo] = useState<string | null>(null);
  const [lang, setLang] = useState<Lang>(storedLang);
  const picker = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let live = true;
    getTenantSettings()
      .then(async (s) => {
        if (!live) return;
        setForm(profileForm(s));
        setLoading(false);
        const stored = await getVavaraziLogo();
        if (live && stored !== null) setLogo(stored);
      })
      .catch((e: unknown) => {
        if (!live) return;
        setLoading(false);
        showError(e);
      });
    return () => {
      live = false;
    };
  }, [showError]);

  const set = <K extends keyof ProfileForm>(key: K, value: ProfileForm[K]) => setForm((f) => ({ ...f, [key]: value }));

  const text = (key: TextKey, labelKey: string, extra: { dir?: string; wide?: boolean } = {}) => (
    <div className={extra.wide ? 'set-wide' : undefined}>
      <Input id={`profile-${key}`} label={t(labelKey)} dir={extra.dir} value={form[key]} onChange={(e) => set(key, e.target.value)} />
    </div>
  );

  const area = (key: 'receipt_header' | 'receipt_footer', labelKey: string) => (
    <div className="set-wide">
      <TextArea id={`profile-${key}`} label={t(labelKey)} rows={3} value={form[key]} onChange={(e) => set(key, e.target.value)} />
    </div>
  );

  const chooseLogo = async (e: ChangeEvent<HTMLInputElement>) => {
    const input = e.target;
    const file = input.files?.[0];
    try {
      if (!file) return;
      if (file.size > LOGO_MAX_BYTES) {
        showToast(t('settings.general.logoTooLarge'), 'danger');
        return;
      }
      const dataUrl = await readAsDataUrl(file);
      await saveVavaraziLogo(logoBase64(dataUrl));
      setLogo(dataUrl);
      showToast(t('settings.general.logoSaved'));
    } catch (err) {
      showError(err);
    } finally {
      // The same file may be chosen again.
      input.value = '';
    }
  };

  const save = () => {
    void run(async () => {
      await updateTenantSettings({ ...form });
      showToast(t('settings.general.saveSuccess'));
    });
  };

  if (loading) return <p className="set-state">{t('common.loading')}</p>;

  return (
    <div className="set-stack">
      <div className="app-card set-card" data-testid="profile-card">
        <h2 className="set-card-title">{t('settings.general.title')}</h2>
        <div className="set-grid">
          {text('name', 'settings.general.vavaraziName')}
          {text('name_ar', 'settings.general.vavaraziNameAr', { dir: 'rtl' })}
          {text('license_number', 'settings.general.licenseNumber')}
          {text('phone', 'settings.general.phone')}
          {text('address', 'settings.general.address', { wide: true })}
          <Input
            id="profile-currency_code"
            label={t('settings.general.currency')}
            // An empty currency reads "SDG" on the screen yet is sent empty: the back end keeps the stored one.
            value={form.currency_code || 'SDG'}
            onChange={(e) => set('currency_code', e.target.value)}
          />
          {text('timezone', 'settings.general.timezone')}
          {area('receipt_header', 'settings.general.receiptHeader')}
          {area('receipt_footer', 'settings.general.receiptFooter')}
          <label className="set-check set-wide">
            <input id="profile-print_logo" type="checkbox" checked={printsLogo(form)} onChange={(e) => set('print_logo', e.target.checked)} />
            {t('settings.general.printLogo')}
          </label>
          {printsLogo(form) && (
            <div className="set-logo set-wide" data-testid="logo-block">
              <span className="field-label">{t('settings.general.vavaraziLogo')}</span>
              <div className="set-logo-row">
                {logo && <img className="set-logo-preview" src={logo} alt={t('common.logo')} />}
                <Button variant="secondary" size="sm" onClick={() => picker.current?.click()}>
                  {logo ? t('settings.general.changeLogo') : t('settings.general.uploadLogo')}
                </Button>
                {/* No command removes a stored logo: this clears the preview only, and the stored
                    one shows again the next time the tab opens. */}
                {logo && (
                  <Button variant="ghost" size="sm" onClick={() => setLogo(null)} data-testid="logo-remove">
                    {t('settings.general.removeLogo')}
                  </Button>
                )}
                <input
                  ref={picker}
                  type="file"
                  accept="image/png,image/jpeg,image/webp"
                  hidden
                  data-testid="logo-picker"
                  onChange={(e) => void chooseLogo(e)}
                />
              </div>
              <p className="set-muted">{t('settings.general.logoHint')}</p>
            </div>
          )}
        </div>
        <div className="set-actions">
          <Button onClick={save} loading={saving}>
            {saving ? t('common.loading') : t('settings.save')}
          </Button>
        </div>
      </div>

      <div className="app-card set-card" data-testid="language-card">
        <div className="set-lang">
          <Languages size={20} aria-hidden="true" />
          <div>
            <h2 className="set-card-title">لغة الواجهة / Interface Language</h2>
            <p className="set-muted">عربي ↔ English</p>
          </div>
          <div className="set-lang-buttons">
            {(
              [
                ['ar', 'العربية'],
                ['en', 'English'],
              ] as const
            ).map(([code, name]) => (
              <Button
                key={code}
                variant={lang === code ? 'primary' : 'secondary'}
                aria-pressed={lang === code}
                onClick={() => void switchLanguage(code, setLang)}
              >
                {name}
              </Button>
            ))}
          </div>
        </div>
      </div>

      <UpdatesCard />
      {toast}
    </div>
  );
}
