// The confirmation of a draft with its optional payment, shared by the list and the detail. The
// payment information lives with the screen that opens it, so a second confirmation starts from
// the choices of the first.
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { DecimalInput } from '../../components/DecimalInput';
import { Modal } from '../../components/Modal';
import { accountChoice } from '../../components/PaymentFields';
import { Select } from '../../components/Select';
import type { Account, ConfirmPaymentData, StorageLocation } from '../../lib/commands.gen';
import { paymentMethodForAccount } from '../../lib/errors';
import { shownName } from '../../lib/format';
import { toMajor, toMinor } from '../../lib/money';
import { DateField, MethodField } from './parts';

export interface ConfirmPurchaseDialogProps {
  locations: StorageLocation[];
  locationId: string;
  onLocation: (id: string) => void;
  accounts: Account[];
  info: ConfirmPaymentData;
  onInfo: (info: ConfirmPaymentData) => void;
  // The detail's fuller form: an empty account choice, balances and the method shown.
  detailed?: boolean;
  busy: boolean;
  onConfirm: () => void;
  onClose: () => void;
}

export function ConfirmPurchaseDialog(p: ConfirmPurchaseDialogProps) {
  const { t } = useTranslation();
  const { info } = p;
  const set = (patch: Partial<ConfirmPaymentData>) => p.onInfo({ ...info, ...patch });
  const chooseAccount = (id: string) => set({ account_id: id, payment_method: paymentMethodForAccount(p.accounts.find((a) => a.id === id)) });
  const accountOptions = p.accounts.map((a) => (p.detailed ? accountChoice(a) : { value: a.id, label: shownName(a) }));
  if (p.detailed) accountOptions.unshift({ value: '', label: t('purchases.payAccount') });
  const paying = info.payment_mode !== 'unpaid';
  return (
    <Modal
      title={t('purchases.confirmTitle')}
      subtitle={t('purchases.confirmMsg')}
      onClose={p.onClose}
      size="sm"
      testId="confirm-purchase"
      footer={
        <>
          <Button variant="secondary" onClick={p.onClose}>
            {t('common.cancel')}
          </Button>
          <Button onClick={p.onConfirm} loading={p.busy} data-testid="confirm-purchase-go">
            {t('purchases.confirm')}
          </Button>
        </>
      }
    >
      <div className="pur-form-grid">
        {p.locations.length > 0 && (
          <Select
            id="pur-location"
            label={t('purchases.storageLocation')}
            value={p.locationId}
            onChange={(e) => p.onLocation(e.target.value)}
            options={p.locations.map((l) => ({ value: l.id, label: shownName(l) }))}
          />
        )}
        <Select
          id="pur-pay-mode"
          label={t('purchases.confirmPaymentMode')}
          value={info.payment_mode}
          onChange={(e) => set({ payment_mode: e.target.value })}
          options={[
            { value: 'unpaid', label: t('purchases.payModeUnpaid') },
            { value: 'paid', label: t('purchases.payModePaid') },
            { value: 'partial', label: t('purchases.payModePartial') },
          ]}
        />
        {paying && p.accounts.length > 0 && (
          <Select
            id="pur-pay-account"
            label={t('purchases.payAccount')}
            value={info.account_id ?? ''}
            onChange={(e) => chooseAccount(e.target.value)}
            options={accountOptions}
          />
        )}
        {paying && p.detailed && <MethodField method={info.payment_method} />}
        {info.payment_mode === 'partial' && (
          <DecimalInput
            id="pur-partial"
            label={t('purchases.partialAmount')}
            value={toMajor(info.amount_paid ?? 0)}
            onChange={(v) => set({ amount_paid: toMinor(v) })}
          />
        )}
        {paying && <DateField label={t('purchases.payDate')} value={info.payment_date ?? ''} onChange={(day) => set({ payment_date: day })} />}
      </div>
    </Modal>
  );
}
