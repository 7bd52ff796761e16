// One customer: contacts, credit use, statement, payments received and recent sales, and the
// dialog that records a payment.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams } from 'react-router';

import { useAuth } from '../../lib/auth';
import { Button } from '../../components/Button';
import { DecimalInput } from '../../components/DecimalInput';
import { DetailCards, DetailHeader, DetailScreen, DetailTable, DetailTabs } from '../../components/DetailScreen';
import { StatCard } from '../../components/StatCard';
import { Modal, SaveCancelFooter } from '../../components/Modal';
import { PaymentsPanel, StatementPanel, useDayRange } from '../../components/PartyPanels';
import { SaleMethodBadge } from '../../components/PaymentMethodBadge';
import { ActiveBadge } from '../../components/StatusBadge';
import { useToast, type FormDialogEvents } from '../../components/Toast';
import { getAccounts, getCustomer, getCustomerStatement, recordCustomerPayment } from '../../lib/api';
import type { PosAccount } from '../../lib/commands.gen';
import { formatDate, shownName } from '../../lib/format';
import { formatMoney, toMajor, toMinor } from '../../lib/money';
import { currentBranchId } from '../../lib/scope';
import { useLatestLoad } from '../../lib/useLatestLoad';
import { useSaving } from '../../lib/useSaving';
import { creditFigures, paymentRefusal } from './creditModel';
import './customers.css';

export function CustomerDetail() {
  const { t } = useTranslation();
  const { id = '' } = useParams();
  const { user } = useAuth();
  const { toast, showError, dialogEvents } = useToast();
  const range = useDayRange();
  const [tab, setTab] = useState<'statement' | 'payments'>('statement');
  const [paying, setPaying] = useState(false);
  const { data, loading, refresh } = useLatestLoad(
    () => Promise.all([getCustomer(id), getCustomerStatement(id, range.from, range.to), getAccounts(currentBranchId())]),
    [id, range.from, range.to],
    showError,
  );

  return (
    <DetailScreen data={data} loading={loading} testId="customer-detail" toast={toast}>
      {([profile, statement, accounts]) => {
        const credit = creditFigures(profile.current_balance, profile.credit_limit);
        return (
          <>
            <DetailHeader
              title={shownName(profile)}
              subtitle={[t('customers.statement'), t('customers.recentSales')].join(t('common.listSeparator'))}
              badge={<ActiveBadge active={profile.is_active} activeText={t('customers.active')} inactiveText={t('customers.inactive')} />}
              action={
                <Button onClick={() => setPaying(true)} data-testid="record-payment">
                  {t('customers.recordPayment')}
                </Button>
              }
            />
            <DetailCards>
              <StatCard variant="detail" label={t('customers.phone')} value={profile.phone || '—'} ltr />
              <StatCard variant="detail" label={t('customers.email')} value={profile.email || '—'} ltr />
              <StatCard variant="detail" label={t('customers.totalPurchases')} value={formatMoney(profile.total_purchases)} />
              <StatCard
                variant="detail"
                label={t('customers.lastPurchase')}
                value={profile.last_purchase_date ? formatDate(profile.last_purchase_date) : '—'}
              />
            </DetailCards>
            <div className="app-card cust-credit" data-testid="customer-credit">
              <div className="cust-row">
                <span>{`${t('customers.creditLimit')}: ${formatMoney(profile.credit_limit)}`}</span>
                <span data-testid="credit-pct">{`${credit.pct}%`}</span>
              </div>
              <div className="cust-bar">
                <div className={`cust-bar-fill cust-bar-${credit.tone}`} style={{ width: `${credit.pct}%` }} />
              </div>
              <div className="cust-row">
                <span data-testid="credit-used">{`${t('customers.creditUsed')}: ${formatMoney(credit.used)}`}</span>
                <span>{`${t('customers.creditAvailable')}: ${formatMoney(credit.available)}`}</span>
              </div>
            </div>
            <DetailTabs
              tabs={[
                { key: 'statement', label: t('customers.statement') },
                { key: 'payments', label: t('customers.payments'), testId: 'tab-payments' },
              ]}
              value={tab}
              onChange={setTab}
            />
            {tab === 'statement' ? (
              <StatementPanel
                range={range}
                rows={statement}
                testId="statement"
                headers={[t('common.date'), t('common.description'), t('customers.debit'), t('customers.credit'), t('customers.balance')]}
                kind={(r) => ({
                  variant: r.row_type === 'sale' ? 'warning' : 'success',
                  label: t(r.row_type === 'sale' ? 'customers.sale' : r.row_type === 'payment' ? 'customers.payment' : 'customers.return'),
                })}
              />
            ) : (
              <PaymentsPanel
                rows={profile.recent_payments}
                testId="payments"
                headers={[
                  t('common.date'),
                  t('customers.paymentAmount'),
                  t('customers.paymentMethod'),
                  t('customers.paymentAccount'),
                  t('common.notes'),
                  t('common.createdBy'),
                ]}
                day={(p) => p.created_at}
              />
            )}
            {profile.recent_sales.length > 0 && (
              <div className="app-card detail-panel">
                <strong>{t('customers.recentSales')}</strong>
                <DetailTable
                  rows={profile.recent_sales}
                  headers={['#', t('common.amount'), t('common.paymentMethod'), t('common.date')]}
                  rowKey={(s) => s.id}
                  cells={(s) => [s.sale_number, formatMoney(s.total), <SaleMethodBadge method={s.payment_method} />, formatDate(s.created_at)]}
                />
              </div>
            )}
            {paying && user && (
              <PaymentDialog
                customerId={profile.id}
                balance={profile.current_balance}
                accounts={accounts}
                userId={user.id}
                {...dialogEvents(() => setPaying(false), refresh, t('customers.paymentSaved'))}
              />
            )}
          </>
        );
      }}
    </DetailScreen>
  );
}

function PaymentDialog({
  customerId,
  balance,
  accounts,
  userId,
  onClose,
  onDone,
  onError,
  onRefused,
}: {
  customerId: string;
  balance: number;
  accounts: PosAccount[];
  userId: string;
} & FormDialogEvents) {
  const { t } = useTranslation();
  const [amount, setAmount] = useState(0);
  const [method, setMethod] = useState('cash');
  const [accountId, setAccountId] = useState(accounts[0]?.id ?? '');
  const [notes, setNotes] = useState('');
  const { saving, run } = useSaving(onError);
  const submit = () => {
    const minor = toMinor(amount) || 0;
    if (paymentRefusal(minor, accountId)) return onRefused();
    void run(async () => {
      await recordCustomerPayment(customerId, userId, { amount: minor, payment_method: method, account_id: accountId, notes: notes || null });
      onDone();
    });
  };
  return (
    <Modal
      title={t('customers.recordPayment')}
      subtitle={`${t('customers.currentBalance')}: ${formatMoney(balance)}`}
      onClose={onClose}
      testId="payment-dialog"
      footer={<SaveCancelFooter onCancel={onClose} onSave={submit} saving={saving} saveLabel={t('customers.recordPayment')} saveTestId="payment-save" />}
    >
      <DecimalInput
        label={`${t('customers.paymentAmount')} (${t('common.currency')})*`}
        value={amount}
        min={0}
        max={toMajor(Math.max(0, balance))}
        onChange={setAmount}
        id="payment-amount"
      />
      <label className="field-label" htmlFor="payment-method">
        {t('customers.paymentMethod')}
      </label>
      <select id="payment-method" className="app-input" value={method} onChange={(e) => setMethod(e.target.value)}>
        <option value="cash">{t('common.cash')}</option>
        <option value="bank_transfer">{t('common.bankTransfer')}</option>
      </select>
      <label className="field-label" htmlFor="payment-account">{`${t('customers.paymentAccount')}*`}</label>
      <select id="payment-account" className="app-input" value={accountId} onChange={(e) => setAccountId(e.target.value)}>
        {accounts.map((a) => (
          <option key={a.id} value={a.id}>
            {shownName(a)}
          </option>
        ))}
      </select>
      <label className="field-label" htmlFor="payment-notes">
        {t('common.notes')}
      </label>
      <textarea id="payment-notes" className="app-input" rows={2} value={notes} onChange={(e) => setNotes(e.target.value)} />
    </Modal>
  );
}
