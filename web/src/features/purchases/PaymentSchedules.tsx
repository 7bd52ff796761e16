// The instalment panel of a confirmed, not fully paid purchase invoice. The detail screen owns the
// list; the panel appends, replaces and removes rows in it, and asks for a reload only after a
// payment, which changes the invoice's amount paid.
import { DayField, DayInput } from '../../components/DayInput';
import { useState, type Dispatch, type SetStateAction } from 'react';
import { Banknote, Trash2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { useAuth } from '../../lib/auth';
import { Button, IconAction } from '../../components/Button';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { DecimalInput } from '../../components/DecimalInput';
import { Input } from '../../components/Input';
import { Modal, SaveCancelFooter } from '../../components/Modal';
import { AccountMethodFields } from '../../components/PaymentFields';
import { useToast } from '../../components/Toast';
import { PlainTable } from '../../components/PlainTable';
import { createPaymentSchedule, deletePaymentSchedule, markSchedulePaid } from '../../lib/api';
import type { Account, PaymentSchedule, PurchaseInvoiceDetail } from '../../lib/commands.gen';
import { paymentMethodForAccount } from '../../lib/errors';
import { todayUtc } from '../../lib/format';
import { formatMoney, toMinor } from '../../lib/money';
import { useSaving } from '../../lib/useSaving';
import { scheduleState, type ScheduleState } from './scheduleState';
import './purchasePanels.css';

export type ScheduleAccount = Pick<Account, 'id' | 'name' | 'name_ar' | 'account_type' | 'current_balance'>;

export interface PaymentSchedulesProps {
  invoice: Pick<PurchaseInvoiceDetail, 'id' | 'status' | 'payment_status'>;
  schedules: PaymentSchedule[];
  setSchedules: Dispatch<SetStateAction<PaymentSchedule[]>>;
  accounts: ScheduleAccount[];
  onReload: () => void;
}

const STATE_LOOK: Record<ScheduleState, { key: string; className: string }> = {
  paid: { key: 'purchases.schedulePaid', className: 'pp-ok' },
  overdue: { key: 'purchases.scheduleOverdue', className: 'pp-bad' },
  dueSoon: { key: 'purchases.scheduleDueSoon', className: 'pp-warn' },
  pending: { key: 'purchases.schedulePending', className: 'pp-muted' },
};

export function PaymentSchedules({ invoice, schedules, setSchedules, accounts, onReload }: PaymentSchedulesProps) {
  const { t } = useTranslation();
  const { user } = useAuth();
  const { toast, showToast, showError } = useToast();
  const [entryOpen, setEntryOpen] = useState(false);
  const [dueDate, setDueDate] = useState('');
  const [amount, setAmount] = useState(0);
  const [note, setNote] = useState('');
  const [paying, setPaying] = useState<PaymentSchedule | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  // The payment form keeps its account (and so its method) from one instalment to the next.
  const [payAccountId, setPayAccountId] = useState('');
  const chosenAccount = accounts.some((a) => a.id === payAccountId) ? payAccountId : (accounts[0]?.id ?? '');

  if (invoice.status !== 'confirmed' || invoice.payment_status === 'paid') return null;

  const clearEntry = () => {
    setDueDate('');
    setAmount(0);
    setNote('');
    setEntryOpen(false);
  };

  const add = async () => {
    const minor = toMinor(amount);
    // Nothing to send yet: the row stays open for the user to finish it.
    if (!dueDate || !(minor > 0)) return;
    try {
      const created = await createPaymentSchedule(invoice.id, { due_date: dueDate, amount: minor, note: note || null });
      setSchedules((list) => [...list, created]);
    } catch (e) {
      showError(e);
    }
    clearEntry();
  };

  const remove = async () => {
    if (!deleting) return;
    try {
      await deletePaymentSchedule(deleting);
      setSchedules((list) => list.filter((s) => s.id !== deleting));
      setDeleting(null);
    } catch (e) {
      showError(e);
    }
  };

  const now = new Date();
  return (
    <section className="app-card pp-panel" data-testid="payment-schedules">
      <div className="pp-head">
        <h3 className="pp-title">{t('purchases.scheduleTitle')}</h3>
        <Button variant="secondary" size="sm" onClick={() => (entryOpen ? clearEntry() : setEntryOpen(true))} data-testid="schedule-add">
          {t('purchases.addSchedule')}
        </Button>
      </div>
      {entryOpen && (
        <div className="pp-entry" data-testid="schedule-entry">
          <DayInput
            className="app-input"
            value={dueDate}
            onChange={(day) => setDueDate(day)}
            aria-label={t('purchases.scheduleDueDate')}
            data-testid="schedule-due"
          />
          <DecimalInput value={amount} min={0} onChange={setAmount} placeholder={t('purchases.scheduleAmount')} id="schedule-amount" />
          <Input value={note} onChange={(e) => setNote(e.target.value)} placeholder={t('purchases.scheduleNote')} data-testid="schedule-note" />
          <Button size="sm" onClick={() => void add()} data-testid="schedule-save">
            {t('common.save')}
          </Button>
        </div>
      )}
      {schedules.length === 0 ? (
        <div className="pp-muted">{t('purchases.scheduleEmpty')}</div>
      ) : (
        <PlainTable
          className="plain-table"
          testId="schedule-table"
          headers={[
            t('purchases.scheduleDueDate'),
            t('purchases.scheduleAmount'),
            t('purchases.scheduleNote'),
            t('purchases.scheduleStatus'),
            t('common.actions'),
          ]}
        >
          {schedules.map((s) => {
            const state = scheduleState(s, now);
            const look = STATE_LOOK[state];
            const dateTone = state === 'overdue' || state === 'dueSoon' ? look.className : undefined;
            return (
              <tr key={s.id} data-state={state}>
                <td className={dateTone}>{s.due_date}</td>
                <td className="tabular-nums">{formatMoney(s.amount)}</td>
                <td>{s.note || '—'}</td>
                <td className={look.className}>{t(look.key)}</td>
                <td>
                  {!s.is_paid && (
                    <span className="pp-actions">
                      <Button variant="secondary" size="sm" title={t('purchases.markPaid')} onClick={() => setPaying(s)} data-testid="schedule-pay">
                        <Banknote size={14} aria-hidden="true" /> {t('purchases.payNow')}
                      </Button>
                      <IconAction label={t('common.delete')} onClick={() => setDeleting(s.id)}>
                        <Trash2 size={16} aria-hidden="true" />
                      </IconAction>
                    </span>
                  )}
                </td>
              </tr>
            );
          })}
        </PlainTable>
      )}
      {paying && user && (
        <SchedulePayDialog
          schedule={paying}
          accounts={accounts}
          accountId={chosenAccount}
          setAccountId={setPayAccountId}
          userId={user.id}
          onClose={() => setPaying(null)}
          onPaid={(updated) => {
            setSchedules((list) => list.map((s) => (s.id === updated.id ? updated : s)));
            setPaying(null);
            showToast(t('purchases.scheduleMarkedPaid'));
            onReload();
          }}
          onError={showError}
        />
      )}
      <ConfirmDialog
        open={deleting !== null}
        title={t('purchases.deleteScheduleTitle')}
        message={t('purchases.deleteScheduleMsg')}
        onConfirm={() => void remove()}
        onCancel={() => setDeleting(null)}
      />
      {toast}
    </section>
  );
}

// The date and notes start afresh for every instalment.
function SchedulePayDialog({
  schedule,
  accounts,
  accountId,
  setAccountId,
  userId,
  onClose,
  onPaid,
  onError,
}: {
  schedule: PaymentSchedule;
  accounts: ScheduleAccount[];
  accountId: string;
  setAccountId: (id: string) => void;
  userId: string;
  onClose: () => void;
  onPaid: (s: PaymentSchedule) => void;
  onError: (e: unknown) => void;
}) {
  const { t } = useTranslation();
  const [date, setDate] = useState(todayUtc());
  const [notes, setNotes] = useState('');
  const { saving, run } = useSaving(onError);
  const method = paymentMethodForAccount(accounts.find((a) => a.id === accountId));

  const pay = () => {
    if (!accountId) return;
    void run(async () => {
      const updated = await markSchedulePaid(schedule.id, userId, { account_id: accountId, payment_method: method, payment_date: date, notes: notes || null });
      onPaid(updated);
    });
  };

  return (
    <Modal
      title={t('purchases.payScheduleTitle')}
      subtitle={`${t('purchases.payScheduleMsg')} — ${formatMoney(schedule.amount)}`}
      onClose={onClose}
      size="sm"
      testId="schedule-pay-dialog"
      footer={
        <SaveCancelFooter
          onCancel={onClose}
          onSave={pay}
          saving={saving}
          saveLabel={t('purchases.confirmPay')}
          saveDisabled={!accountId}
          saveTestId="schedule-pay-confirm"
        />
      }
    >
      <AccountMethodFields
        accounts={accounts}
        accountId={accountId}
        onAccount={setAccountId}
        selectId="schedule-pay-account"
        accountLabel={t('purchases.payAccount')}
        methodLabel={t('purchases.payMethod')}
        methodText={(m) => (m === 'bank_transfer' ? t('purchases.methodBank') : t('purchases.methodCash'))}
        methodTestId="schedule-pay-method"
      />
      <DayField id="schedule-pay-date" label={t('purchases.payDate')} value={date} onChange={(day) => setDate(day)} />
      <Input id="schedule-pay-notes" label={t('purchases.payNotes')} value={notes} onChange={(e) => setNotes(e.target.value)} />
    </Modal>
  );
}
