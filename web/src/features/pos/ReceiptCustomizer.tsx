// The receipt's local toggles, and for those who may change settings the pharmacy's header,
// footer and logo flag. The dialog edits copies; nothing changes before "save".
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { SaveCancelFooter } from '../../components/Modal';
import { getTenantSettings, updateTenantSettings } from '../../lib/api';
import { errorText } from '../../lib/errors';
import { useSaving } from '../../lib/useSaving';
import type { ReceiptPreferences } from './receipt';

export interface ReceiptTexts {
  header: string;
  footer: string;
  printLogo: boolean;
}

const TOGGLES: [keyof ReceiptPreferences, string][] = [
  ['showCustomer', 'pos.receiptShowCustomer'],
  ['showCashier', 'pos.receiptShowCashier'],
  ['showNotes', 'pos.receiptShowNotes'],
  ['showPaymentBreakdown', 'pos.receiptShowPayments'],
  ['compactMode', 'pos.receiptCompactMode'],
];

export function ReceiptCustomizer({
  prefs,
  texts,
  canEditSettings,
  onClose,
  onSaved,
  onError,
}: {
  prefs: ReceiptPreferences;
  texts: ReceiptTexts;
  canEditSettings: boolean;
  onClose: () => void;
  onSaved: (prefs: ReceiptPreferences, texts: ReceiptTexts | null) => void;
  onError: (text: string) => void;
}) {
  const { t } = useTranslation();
  const [p, setP] = useState(prefs);
  const [x, setX] = useState(texts);
  const { saving, run } = useSaving((e) => onError(errorText(e, t('common.error'))));
  // The preview shows the pharmacy's own profile, as the printed receipt does; until it is read (or
  // when it cannot be) only the receipt's own fallback name.
  const [profile, setProfile] = useState<{ name: string; nameAr: string; license: string; address: string; phone: string } | null>(null);
  useEffect(() => {
    let live = true;
    getTenantSettings().then(
      (s) =>
        live && setProfile({ name: s.name ?? '', nameAr: s.name_ar ?? '', license: s.license_number ?? '', address: s.address ?? '', phone: s.phone ?? '' }),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const save = () => {
    if (!canEditSettings) {
      onSaved(p, null);
      return;
    }
    void run(async () => {
      const s = await getTenantSettings();
      await updateTenantSettings({
        name: s.name,
        name_ar: s.name_ar,
        license_number: s.license_number,
        phone: s.phone,
        address: s.address,
        currency_code: s.currency_code,
        timezone: s.timezone,
        receipt_header: x.header,
        receipt_footer: x.footer,
        print_logo: x.printLogo,
      });
      onSaved(p, x);
    });
  };

  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="app-card modal modal-lg pos-customizer" role="dialog" aria-modal="true" aria-label={t('pos.receiptCustomizerTitle')}>
        <div className="pos-customizer-settings">
          <h2 className="modal-title">{t('pos.receiptCustomizerTitle')}</h2>
          <p className="modal-subtitle">{t('pos.receiptCustomizerHint')}</p>
          {canEditSettings && (
            <>
              {(
                [
                  ['header', t('settings.general.receiptHeader')],
                  ['footer', t('settings.general.receiptFooter')],
                ] as const
              ).map(([key, label]) => (
                <label key={key} className="field-label">
                  {label}
                  <textarea
                    className="app-input"
                    data-testid={`receipt-${key}`}
                    value={x[key]}
                    onChange={(e) => setX({ ...x, [key]: e.target.value })}
                    rows={2}
                  />
                </label>
              ))}
            </>
          )}
          {TOGGLES.map(([k, label]) => (
            <div key={k} className="pos-toggle-row">
              <span>{t(label)}</span>
              <button type="button" className={p[k] ? 'pos-toggle pos-toggle-on' : 'pos-toggle'} onClick={() => setP({ ...p, [k]: !p[k] })}>
                {p[k] ? t('common.yes') : t('common.no')}
              </button>
            </div>
          ))}
          {canEditSettings && (
            <label className="pos-check">
              <input type="checkbox" checked={x.printLogo} onChange={(e) => setX({ ...x, printLogo: e.target.checked })} />
              {t('settings.general.printLogo')}
            </label>
          )}
          <div className="modal-foot">
            <SaveCancelFooter onCancel={onClose} onSave={save} saving={saving} saveLabel={t('settings.save')} />
          </div>
        </div>
        <div className="pos-customizer-preview">
          <div className="pos-preview-title">{t('pos.receiptPreview')}</div>
          <div className="pos-preview-paper">
            {x.printLogo && <div className="pos-preview-logo">{t('pos.receiptLogo')}</div>}
            <div className="pos-strong" data-testid="preview-name">
              {profile?.name || t('pos.receiptVavaraziName')}
            </div>
            {profile?.nameAr && <div>{profile.nameAr}</div>}
            {profile?.license && <div className="pos-muted">{`${t('pos.receiptLicense')}: ${profile.license}`}</div>}
            {profile?.address && <div className="pos-muted">{profile.address}</div>}
            {profile?.phone && <div className="pos-muted">{profile.phone}</div>}
            {x.header && <div className="pre-line">{x.header}</div>}
            {p.showCashier && <div>{`${t('pos.cashier')}: ${t('pos.receiptSampleCashier')}`}</div>}
            {p.showCustomer && <div>{`${t('pos.customer')}: ${t('pos.receiptSampleCustomer')}`}</div>}
            {p.showNotes && <div>{`${t('pos.notes')}: ${t('pos.receiptSampleNote')}`}</div>}
            {p.showPaymentBreakdown && <div>{t('pos.receiptSamplePayments')}</div>}
            <hr className="pos-dash" />
            <div className={p.compactMode ? 'pos-preview-items pos-compact' : 'pos-preview-items'}>
              <div className="pos-row">
                <span>{t('pos.product')}</span>
                <span>{t('pos.qty')}</span>
              </div>
              <div className="pos-row">
                <span>{t('pos.receiptSampleItem')}</span>
                <span>2</span>
              </div>
              <div className="pos-row pos-strong">
                <span>{t('pos.total')}</span>
                <span>12,500.00</span>
              </div>
            </div>
            <hr className="pos-dash" />
            <div className="pre-line">{x.footer || t('pos.receiptFooter')}</div>
          </div>
        </div>
      </div>
    </div>
  );
}
