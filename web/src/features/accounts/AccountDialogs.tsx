// The new-account and edit-account dialogs. Both report back through the screen's toast, so the
// screen keeps showing one message at a time.
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { Modal, SaveCancelFooter } from '../../components/Modal';
import { useRevealInvalid } from '../../components/revealInvalid';
import { DecimalInput } from '../../components/DecimalInput';
import { Input } from '../../components/Input';
import { Select } from '../../components/Select';
import type { ToastType } from '../../components/Toast';
import { createAccount, updateAccount } from '../../lib/api';
import { useSaving } from '../../lib/useSaving';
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

interface BankForm {
  bank_provider: string;
  phone_label: string;
  internal_fee: number;
  external_fee: number;
}

function BankFields({ form, onChange }: { form: BankForm; onChange: (patch: Partial<BankForm>) => void }) {
  const { t } = useTranslation();
  const currency = ` (${t('common.currency')})`;
  return (
    <>
      <Select
        id="acc-bank-provider"
        label={t('accounts.bankProvider')}
        value={form.bank_provider}
        onChange={(e) => onChange({ bank_provider: e.target.value })}
        options={[
          { value: '', label: '—' },
          ...BANK_PROVIDERS.map((p) => ({ value: p.code, label: t(p.key) })),
          // A stored code outside the list stays selectable, so saving does not silently change it.
          ...(form.bank_provider && !BANK_PROVIDERS.some((p) => p.code === form.bank_provider)
            ? [{ value: form.bank_provider, label: form.bank_provider }]
            : []),
        ]}
      />
      <Input
        id="acc-phone-label"
        label={t('accounts.phoneLabel')}
        placeholder={t('accounts.phoneLabelPlaceholder')}
        value={form.phone_label}
        onChange={(e) => onChange({ phone_label: e.target.value })}
      />
      <div className="acc-grid-2">
        <DecimalInput
          id="acc-internal-fee"
          label={t('accounts.internalFee') + currency}
          value={form.internal_fee}
          onChange={(v) => onChange({ internal_fee: v })}
        />
        <DecimalInput
          id="acc-external-fee"
          label={t('accounts.externalFee') + currency}
          value={form.external_fee}
          onChange={(v) => onChange({ external_fee: v })}
        />
      </div>
    </>
  );
}

// Both account dialogs save alike: a blank name is refused in the page, under the name field
// brought into view, a failure goes to the error toast, success shows its text and hands back to the
// screen.
function useAccountSave(feedback: DialogFeedback, onSaved: () => void) {
  const { t } = useTranslation();
  const { saving, run: save } = useSaving(feedback.showError);
  const [nameError, setNameError] = useState<string | undefined>();
  const { ref: bodyRef, reveal } = useRevealInvalid<HTMLDivElement>();
  const run = (name: string, call: () => Promise<unknown>, doneText: string) => {
    if (!name.trim()) {
      setNameError(t('common.required'));
      reveal();
      return;
    }
    setNameError(undefined);
    void save(async () => {
      await call();
      feedback.showToast(doneText);
      onSaved();
    });
  };
  return { saving, run, nameError, clearNameError: () => setNameError(undefined), bodyRef };
}

interface AccountDialogProps {
  onClose: () => void;
  onSaved: () => void;
  feedback: DialogFeedback;
}

// The frame of both dialogs: the two names on top, the dialog's own fields under them.
function AccountDialog({
  title,
  names,
  onNames,
  call,
  doneText,
  onClose,
  onSaved,
  feedback,
  children,
}: AccountDialogProps & {
  title: string;
  names: { name: string; name_ar: string };
  onNames: (patch: { name?: string; name_ar?: string }) => void;
  call: () => Promise<unknown>;
  doneText: string;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  const { saving, run, nameError, clearNameError, bodyRef } = useAccountSave(feedback, onSaved);
  return (
    <Modal
      size="sm"
      title={title}
      onClose={onClose}
      bodyRef={bodyRef}
      footer={<SaveCancelFooter onCancel={onClose} onSave={() => run(names.name, call, doneText)} saving={saving} />}
    >
      <Input
        id="acc-name"
        label={`${t('accounts.name')}*`}
        value={names.name}
        error={nameError}
        onChange={(e) => {
          clearNameError();
          onNames({ name: e.target.value });
        }}
      />
      <Input id="acc-name-ar" label={t('accounts.nameAr')} dir="rtl" value={names.name_ar} onChange={(e) => onNames({ name_ar: e.target.value })} />
      {children}
    </Modal>
  );
}

export function NewAccountDialog({ branchId, userId, ...events }: AccountDialogProps & { branchId: string; userId: string }) {
  const { t } = useTranslation();
  const [form, setForm] = useState<NewAccountForm>(emptyNewAccount);
  const patch = (p: Partial<NewAccountForm>) => setForm((f) => ({ ...f, ...p }));

  return (
    <AccountDialog
      {...events}
      title={t('accounts.addAccount')}
      names={form}
      onNames={patch}
      call={() => createAccount(branchId, userId, newAccountRecord(form))}
      doneText={t('common.save')}
    >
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
      {form.account_type === 'bank' && <BankFields form={form} onChange={patch} />}
      <DecimalInput
        id="acc-opening-balance"
        label={`${t('accounts.openingBalance')} (${t('common.currency')})`}
        value={form.opening_balance}
        onChange={(v) => patch({ opening_balance: v })}
      />
      <Check label={t('accounts.setDefault')} checked={form.is_default} onChange={(v) => patch({ is_default: v })} />
    </AccountDialog>
  );
}

export function EditAccountDialog({ account, userId, ...events }: AccountDialogProps & { account: Account; userId: string }) {
  const { t } = useTranslation();
  const [form, setForm] = useState<EditAccountForm>(() => editFormFrom(account));
  const patch = (p: Partial<EditAccountForm>) => setForm((f) => ({ ...f, ...p }));
  const bank = account.account_type === 'bank';

  return (
    <AccountDialog
      {...events}
      title={t('accounts.editAccount')}
      names={form}
      onNames={patch}
      call={() => updateAccount(userId, account.id, editAccountRecord(account.account_type, form))}
      doneText={t('accounts.accountSaved')}
    >
      <p className="acc-readonly">
        {t('accounts.type')}: {bank ? t('accounts.bank') : account.account_type === 'cash' ? t('accounts.cash') : account.account_type}
      </p>
      {bank && <BankFields form={form} onChange={patch} />}
      {account.account_type === 'cash' && <Check label={t('accounts.setDefault')} checked={form.is_default} onChange={(v) => patch({ is_default: v })} />}
      <Check label={t('common.active')} checked={form.is_active} onChange={(v) => patch({ is_active: v })} />
    </AccountDialog>
  );
}
