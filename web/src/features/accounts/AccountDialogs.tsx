// The new-account and edit-account dialogs. Both report back through the screen's toast, so the
// screen keeps showing one message at a time.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { Modal, SaveCancelFooter } from '../../components/Modal';
import { useRevealInvalid } from '../../components/revealInvalid';
import { DecimalInput } from '../../components/DecimalInput';
import { Input } from '../../components/Input';
import { Select } from '../../components/Select';
import type { ToastType } from '../../components/Toast';
import { createAccount, updateAccount } from '../../lib/api';
import {
  BANK_PROVIDERS,
  editAccountRecord,
  editFormFrom,
  emptyNewAccount,
  newAccountRecord,
  type Account,
  type EditAccountForm,
  type NewAccountForm,
} from './accountModel';

export interface DialogFeedback {
  showToast: (message: string, type?: ToastType) => void;
  showError: (rejection: unknown) => void;
}

function Check({ label, checked, onChange }: { label: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="acc-check">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

function BankFields({
  provider,
  phoneLabel,
  internalFee,
  externalFee,
  onChange,
}: {
  provider: string;
  phoneLabel: string;
  internalFee: number;
  externalFee: number;
  onChange: (patch: Partial<{ bank_provider: string; phone_label: string; internal_fee: number; external_fee: number }>) => void;
}) {
  const { t } = useTranslation();
  const currency = ` (${t('common.currency')})`;
  return (
    <>
      <Select
        id="acc-bank-provider"
        label={t('accounts.bankProvider')}
        value={provider}
        onChange={(e) => onChange({ bank_provider: e.target.value })}
        options={[
          { value: '', label: '—' },
          ...BANK_PROVIDERS.map((p) => ({ value: p.code, label: t(p.key) })),
          // A stored code outside the list stays selectable, so saving does not silently change it.
          ...(provider && !BANK_PROVIDERS.some((p) => p.code === provider) ? [{ value: provider, label: provider }] : []),
        ]}
      />
      <Input
        id="acc-phone-label"
        label={t('accounts.phoneLabel')}
        placeholder={t('accounts.phoneLabelPlaceholder')}
        value={phoneLabel}
        onChange={(e) => onChange({ phone_label: e.target.value })}
      />
      <div className="acc-grid-2">
        <DecimalInput id="acc-internal-fee" label={t('accounts.internalFee') + currency} value={internalFee} onChange={(v) => onChange({ internal_fee: v })} />
        <DecimalInput id="acc-external-fee" label={t('accounts.externalFee') + currency} value={externalFee} onChange={(v) => onChange({ external_fee: v })} />
      </div>
    </>
  );
}

// Both account dialogs save alike: a blank name is refused in the page, under the name field
// brought into view, a failure goes to the error toast, success shows its text and hands back to the
// screen.
function useAccountSave(feedback: DialogFeedback, onSaved: () => void) {
  const { t } = useTranslation();
  const [saving, setSaving] = useState(false);
  const [nameError, setNameError] = useState<string | undefined>();
  const { ref: bodyRef, reveal } = useRevealInvalid<HTMLDivElement>();
  const run = (name: string, call: () => Promise<unknown>, doneText: string) => {
    if (!name.trim()) {
      setNameError(t('common.required'));
      reveal();
      return;
    }
    setNameError(undefined);
    setSaving(true);
    call().then(
      () => {
        setSaving(false);
        feedback.showToast(doneText);
        onSaved();
      },
      (e: unknown) => {
        setSaving(false);
        feedback.showError(e);
      },
    );
  };
  return { saving, run, nameError, clearNameError: () => setNameError(undefined), bodyRef };
}

export function NewAccountDialog({
  branchId,
  userId,
  onClose,
  onSaved,
  feedback,
}: {
  branchId: string;
  userId: string;
  onClose: () => void;
  onSaved: () => void;
  feedback: DialogFeedback;
}) {
  const { t } = useTranslation();
  const [form, setForm] = useState<NewAccountForm>(emptyNewAccount);
  const patch = (p: Partial<NewAccountForm>) => setForm((f) => ({ ...f, ...p }));
  const { saving, run, nameError, clearNameError, bodyRef } = useAccountSave(feedback, onSaved);
  const save = () => run(form.name, () => createAccount(branchId, userId, newAccountRecord(form)), t('common.save'));

  return (
    <Modal
      size="sm"
      title={t('accounts.addAccount')}
      onClose={onClose}
      bodyRef={bodyRef}
      footer={<SaveCancelFooter onCancel={onClose} onSave={save} saving={saving} />}
    >
      <Input
        id="acc-name"
        label={`${t('accounts.name')}*`}
        value={form.name}
        error={nameError}
        onChange={(e) => {
          clearNameError();
          patch({ name: e.target.value });
        }}
      />
      <Input id="acc-name-ar" label={t('accounts.nameAr')} dir="rtl" value={form.name_ar} onChange={(e) => patch({ name_ar: e.target.value })} />
      <Select
        id="acc-type"
        label={t('accounts.type')}
        value={form.account_type}
        onChange={(e) => patch({ account_type: e.target.value === 'bank' ? 'bank' : 'cash' })}
        options={[
          { value: 'cash', label: t('accounts.cash') },
          { value: 'bank', label: t('accounts.bank') },
        ]}
      />
      {form.account_type === 'bank' && (
        <BankFields
          provider={form.bank_provider}
          phoneLabel={form.phone_label}
          internalFee={form.internal_fee}
          externalFee={form.external_fee}
          onChange={patch}
        />
      )}
      <DecimalInput
        id="acc-opening-balance"
        label={`${t('accounts.openingBalance')} (${t('common.currency')})`}
        value={form.opening_balance}
        onChange={(v) => patch({ opening_balance: v })}
      />
      <Check label={t('accounts.setDefault')} checked={form.is_default} onChange={(v) => patch({ is_default: v })} />
    </Modal>
  );
}

export function EditAccountDialog({
  account,
  userId,
  onClose,
  onSaved,
  feedback,
}: {
  account: Account;
  userId: string;
  onClose: () => void;
  onSaved: () => void;
  feedback: DialogFeedback;
}) {
  const { t } = useTranslation();
  const [form, setForm] = useState<EditAccountForm>(() => editFormFrom(account));
  const patch = (p: Partial<EditAccountForm>) => setForm((f) => ({ ...f, ...p }));
  const bank = account.account_type === 'bank';
  const { saving, run, nameError, clearNameError, bodyRef } = useAccountSave(feedback, onSaved);
  const save = () => run(form.name, () => updateAccount(userId, account.id, editAccountRecord(account.account_type, form)), t('accounts.accountSaved'));

  return (
    <Modal
      size="sm"
      title={t('accounts.editAccount')}
      onClose={onClose}
      bodyRef={bodyRef}
      footer={<SaveCancelFooter onCancel={onClose} onSave={save} saving={saving} />}
    >
      <Input
        id="acc-name"
        label={`${t('accounts.name')}*`}
        value={form.name}
        error={nameError}
        onChange={(e) => {
          clearNameError();
          patch({ name: e.target.value });
        }}
      />
      <Input id="acc-name-ar" label={t('accounts.nameAr')} dir="rtl" value={form.name_ar} onChange={(e) => patch({ name_ar: e.target.value })} />
      <p className="acc-readonly">
        {t('accounts.type')}: {bank ? t('accounts.bank') : account.account_type === 'cash' ? t('accounts.cash') : account.account_type}
      </p>
      {bank && (
        <BankFields
          provider={form.bank_provider}
          phoneLabel={form.phone_label}
          internalFee={form.internal_fee}
          externalFee={form.external_fee}
          onChange={patch}
        />
      )}
      {account.account_type === 'cash' && <Check label={t('accounts.setDefault')} checked={form.is_default} onChange={(v) => patch({ is_default: v })} />}
      <Check label={t('common.active')} checked={form.is_active} onChange={(v) => patch({ is_active: v })} />
    </Modal>
  );
}
