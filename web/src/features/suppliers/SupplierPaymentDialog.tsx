// Records a payment to the supplier out of a money account, optionally against one of the recent
// unpaid invoices. The method is never chosen: it follows the account, as the back end stores it.
import { DayField } from '../../components/DayInput';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { DecimalInput } from '../../components/DecimalInput';
import { Modal, SaveCancelFooter } from '../../components/Modal';
import { AccountMethodFields } from '../../components/PaymentFields';
import { Select } from '../../components/Select';
import { TextArea } from '../../components/TextArea';
import type { FormDialogEvents } from '../../components/Toast';
import { recordSupplierPayment } from '../../lib/api';
import type { Account, SupplierProfile } from '../../lib/commands.gen';
import { todayUtc } from '../../lib/format';
import { formatMoney, toMinor } from '../../lib/money';
import { useSaving } from '../../lib/useSaving';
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
} & FormDialogEvents) {
  const { t } = useTranslation();
  const [amount, setAmount] = useState(0);
  const [accountId, setAccountId] = useState(accounts[0]?.id ?? '');
  const [invoiceId, setInvoiceId] = useState('');
  const [date, setDate] = useState(todayUtc());
  const [notes, setNotes] = useState('');
  const { saving, run } = useSaving(onError);

  const submit = () => {
    const accountType = accounts.find((a) => a.id === accountId)?.account_type;
    const data = paymentRecord({ amount: toMinor(amount), accountId, accountType, invoiceId, date, notes });
    if (!data) return onRefused();
    void run(async () => {
      await recordSupplierPayment(profile.id, userId, data);
      onDone();
    });
  };

  return (
    <Modal
      title={t('suppliers.recordPayment')}
      subtitle={`${t('suppliers.balanceDue')}: ${formatMoney(profile.balance_due)}`}
      onClose={onClose}
      testId="supplier-payment-dialog"
      footer={
        <SaveCancelFooter onCancel={onClose} onSave={submit} saving={saving} saveLabel={t('suppliers.recordPayment')} saveTestId="supplier-payment-save" />
      }
    >
      <DecimalInput id="sup-pay-amount" label={`${t('suppliers.paymentAmount')} (${t('common.currency')})*`} value={amount} min={0} onChange={setAmount} />
      <AccountMethodFields
        accounts={accounts}
        accountId={accountId}
        onAccount={setAccountId}
        selectId="sup-pay-account"
        accountLabel={`${t('suppliers.account')}*`}
        methodLabel={t('suppliers.paymentMethod')}
        methodText={(m) => (m === 'bank_transfer' ? t('suppliers.bankTransfer') : t('suppliers.cash'))}
        methodTestId="supplier-payment-method"
      />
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
      <DayField id="sup-pay-date" label={t('suppliers.date')} value={date} onChange={(day) => setDate(day)} />
      <TextArea id="sup-pay-notes" label={t('suppliers.notes')} rows={2} value={notes} onChange={(e) => setNotes(e.target.value)} />
    </Modal>
  );
}
