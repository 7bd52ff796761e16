// Records a payment to the supplier out of a money account, optionally against one of the recent
// unpaid invoices. The method is never chosen: it follows the account, as the back end stores it.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { DecimalInput } from '../../components/DecimalInput';
import { Input } from '../../components/Input';
import { Modal } from '../../components/Modal';
import { Select } from '../../components/Select';
import { recordSupplierPayment } from '../../lib/api';
import type { Account, SupplierProfile } from '../../lib/commands.gen';
import { paymentMethodForAccount } from '../../lib/errors';
import { todayUtc } from '../../lib/format';
import { formatMoney, toMinor } from '../../lib/money';
import { payableInvoices, paymentRecord } from './supplierModel';

export function SupplierPaymentDialog({
  profile,
  accounts,
  userId,
  onClose,
  onDone,
  onError,
  onRefused,
}: {
  profile: SupplierProfile;
  accounts: Account[];
  userId: string;
  onClose: () => void;
  onDone: () => void;
  onError: (e: unknown) => void;
  onRefused: () => void;
}) {
  const { t } = useTranslation();
  const [amount, setAmount] = useState(0);
  const [accountId, setAccountId] = useState(accounts[0]?.id ?? '');
  const [invoiceId, setInvoiceId] = useState('');
  const [date, setDate] = useState(todayUtc());
  const [notes, setNotes] = useState('');
  const [saving, setSaving] = useState(false);
  const account = accounts.find((a) => a.id === accountId);
  const method = paymentMethodForAccount(account);

  const submit = async () => {
    const data = paymentRecord({ amount: toMinor(amount), accountId, accountType: account?.account_type, invoiceId, date, notes });
    if (!data) return onRefused();
    setSaving(true);
    try {
      await recordSupplierPayment(profile.id, userId, data);
      onDone();
    } catch (e) {
      onError(e);
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal
      title={t('suppliers.recordPayment')}
      subtitle={`${t('suppliers.balanceDue')}: ${formatMoney(profile.balance_due)}`}
      onClose={onClose}
      testId="supplier-payment-dialog"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button onClick={() => void submit()} loading={saving} data-testid="supplier-payment-save">
            {saving ? t('common.loading') : t('suppliers.recordPayment')}
          </Button>
        </>
      }
    >
      <DecimalInput id="sup-pay-amount" label={`${t('suppliers.paymentAmount')} (${t('common.currency')})*`} value={amount} min={0} onChange={setAmount} />
      <Select
        id="sup-pay-account"
        label={`${t('suppliers.account')}*`}
        value={accountId}
        onChange={(e) => setAccountId(e.target.value)}
        options={accounts.map((a) => ({ value: a.id, label: `${a.name_ar || a.name} — ${formatMoney(a.current_balance)}` }))}
      />
      <div className="field">
        <span className="field-label">{t('suppliers.paymentMethod')}</span>
        <div className="sup-readonly" data-testid="supplier-payment-method">
          {method === 'bank_transfer' ? t('suppliers.bankTransfer') : t('suppliers.cash')}
        </div>
      </div>
      <Select
        id="sup-pay-invoice"
        label={t('suppliers.linkedInvoice')}
        value={invoiceId}
        onChange={(e) => setInvoiceId(e.target.value)}
        options={[
          { value: '', label: t('suppliers.noLinkedInvoice') },
          ...payableInvoices(profile.recent_invoices).map((i) => ({ value: i.id, label: `${i.invoice_number} — ${formatMoney(i.remaining)}` })),
        ]}
      />
      <Input id="sup-pay-date" type="date" label={t('suppliers.date')} value={date} onChange={(e) => setDate(e.target.value)} />
      <div className="field">
        <label className="field-label" htmlFor="sup-pay-notes">
          {t('suppliers.notes')}
        </label>
        <textarea id="sup-pay-notes" className="app-input field-input" rows={2} value={notes} onChange={(e) => setNotes(e.target.value)} />
      </div>
    </Modal>
  );
}
