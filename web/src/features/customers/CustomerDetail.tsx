// One customer: contacts, credit use, statement, payments received and recent sales, and the
// dialog that records a payment.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ArrowRight } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useParams } from 'react-router';

import { useAuth } from '../../app/auth';
import { Button } from '../../components/Button';
import { DecimalInput } from '../../components/DecimalInput';
import { Modal } from '../../components/Modal';
import { StatusBadge } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import { getAccounts, getCustomer, getCustomerStatement, recordCustomerPayment } from '../../lib/api';
import type { CustomerProfile, PosAccount, StatementRow } from '../../lib/commands.gen';
import { formatMoney, toMajor, toMinor } from '../../lib/money';
import { currentBranchId } from '../../lib/scope';
import { creditFigures, paymentRefusal } from './creditModel';
import './customers.css';

export function CustomerDetail() {
  const { t } = useTranslation();
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const { user } = useAuth();
  const { toast, showToast, showError } = useToast();
  const [profile, setProfile] = useState<CustomerProfile | null>(null);
  const [statement, setStatement] = useState<StatementRow[]>([]);
  const [accounts, setAccounts] = useState<PosAccount[]>([]);
  const [loading, setLoading] = useState(true);
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const [tab, setTab] = useState<'statement' | 'payments'>('statement');
  const [paying, setPaying] = useState(false);
  const [round, setRound] = useState(0);
  const ticket = useRef(0);

  useEffect(() => {
    const mine = ++ticket.current;
    setLoading(true);
    Promise.all([getCustomer(id), getCustomerStatement(id, from, to), getAccounts(currentBranchId())])
      .then(([p, s, a]) => {
        if (mine !== ticket.current) return;
        setProfile(p);
        setStatement(s);
        setAccounts(a);
      })
      .catch((e: unknown) => mine === ticket.current && showError(e))
      .finally(() => mine === ticket.current && setLoading(false));
  }, [id, from, to, round, showError]);

  const reload = useCallback(() => setRound((n) => n + 1), []);

  if (loading && !profile) return <div className="app-card cust-screen">{t('common.loading')}</div>;
  if (!profile)
    return (
      <div className="app-card cust-screen">
        {t('common.noResults')}
        {toast}
      </div>
    );

  const credit = creditFigures(profile.current_balance, profile.credit_limit);
  return (
    <div className="cust-screen" data-testid="customer-detail">
      <div className="cust-head">
        <Button variant="icon" className="cust-back" aria-label={t('common.back')} onClick={() => void navigate(-1)}>
          <ArrowRight size={18} aria-hidden="true" />
        </Button>
        <div>
          <h1 className="cust-title">{profile.name_ar || profile.name}</h1>
          <small className="cust-muted">{`${t('customers.statement')}، ${t('customers.recentSales')}`}</small>
        </div>
        {profile.is_active ? (
          <StatusBadge variant="success">{t('customers.active')}</StatusBadge>
        ) : (
          <StatusBadge variant="neutral">{t('customers.inactive')}</StatusBadge>
        )}
        <Button onClick={() => setPaying(true)} data-testid="record-payment">
          {t('customers.recordPayment')}
        </Button>
      </div>
      <div className="cust-cards">
        <div className="app-card cust-card">
          <small>{t('customers.phone')}</small>
          <strong dir="ltr">{profile.phone || '—'}</strong>
        </div>
        <div className="app-card cust-card">
          <small>{t('customers.email')}</small>
          <strong dir="ltr">{profile.email || '—'}</strong>
        </div>
        <div className="app-card cust-card">
          <small>{t('customers.totalPurchases')}</small>
          <strong>{formatMoney(profile.total_purchases)}</strong>
        </div>
        <div className="app-card cust-card">
          <small>{t('customers.lastPurchase')}</small>
          <strong>{profile.last_purchase_date ? profile.last_purchase_date.slice(0, 10) : '—'}</strong>
        </div>
      </div>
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
      <div className="cust-tabs">
        <button type="button" className={tab === 'statement' ? 'cust-tab cust-tab-on' : 'cust-tab'} onClick={() => setTab('statement')}>
          {t('customers.statement')}
        </button>
        <button
          type="button"
          className={tab === 'payments' ? 'cust-tab cust-tab-on' : 'cust-tab'}
          onClick={() => setTab('payments')}
          data-testid="tab-payments"
        >
          {t('customers.payments')}
        </button>
      </div>
      {tab === 'statement' ? (
        <div className="app-card cust-panel">
          <div className="cust-row cust-dates">
            <input type="date" className="app-input" value={from} onChange={(e) => setFrom(e.target.value)} aria-label={t('common.dateFrom')} />
            <input type="date" className="app-input" value={to} onChange={(e) => setTo(e.target.value)} aria-label={t('common.dateTo')} />
          </div>
          {statement.length === 0 ? (
            <div className="cust-muted">{t('common.noResults')}</div>
          ) : (
            <table className="cust-table" data-testid="statement">
              <thead>
                <tr>
                  <th>{t('expenses.date')}</th>
                  <th>{t('expenses.description')}</th>
                  <th>{t('customers.debit')}</th>
                  <th>{t('customers.credit')}</th>
                  <th>{t('customers.balance')}</th>
                </tr>
              </thead>
              <tbody>
                {statement.map((r, i) => (
                  <tr key={i}>
                    <td>{r.date.slice(0, 10)}</td>
                    <td>
                      <StatusBadge variant={r.row_type === 'sale' ? 'warning' : 'success'}>
                        {t(r.row_type === 'sale' ? 'customers.sale' : r.row_type === 'payment' ? 'customers.payment' : 'customers.return')}
                      </StatusBadge>{' '}
                      {r.description}
                    </td>
                    <td className="cust-bad">{r.debit > 0 ? formatMoney(r.debit) : ''}</td>
                    <td className="cust-primary">{r.credit > 0 ? formatMoney(r.credit) : ''}</td>
                    <td>{formatMoney(r.running_balance)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
      ) : (
        <div className="app-card cust-panel">
          {profile.recent_payments.length === 0 ? (
            <div className="cust-muted">{t('common.noResults')}</div>
          ) : (
            <table className="cust-table" data-testid="payments">
              <thead>
                <tr>
                  <th>{t('expenses.date')}</th>
                  <th>{t('customers.paymentAmount')}</th>
                  <th>{t('customers.paymentMethod')}</th>
                  <th>{t('customers.paymentAccount')}</th>
                  <th>{t('expenses.notes')}</th>
                  <th>{t('expenses.createdBy')}</th>
                </tr>
              </thead>
              <tbody>
                {profile.recent_payments.map((p) => (
                  <tr key={p.id}>
                    <td>{p.created_at.slice(0, 10)}</td>
                    <td>{formatMoney(p.amount)}</td>
                    <td>
                      {p.payment_method === 'cash' ? (
                        <StatusBadge variant="success">{t('expenses.cash')}</StatusBadge>
                      ) : (
                        <StatusBadge variant="neutral">{t('expenses.bankTransfer')}</StatusBadge>
                      )}
                    </td>
                    <td>{p.account_name}</td>
                    <td>{p.notes || '—'}</td>
                    <td>{p.created_by_name}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
      )}
      {profile.recent_sales.length > 0 && (
        <div className="app-card cust-panel">
          <strong>{t('customers.recentSales')}</strong>
          <table className="cust-table">
            <thead>
              <tr>
                <th>#</th>
                <th>{t('expenses.amount')}</th>
                <th>{t('expenses.paymentMethod')}</th>
                <th>{t('expenses.date')}</th>
              </tr>
            </thead>
            <tbody>
              {profile.recent_sales.map((s) => (
                <tr key={s.id}>
                  <td>{s.sale_number}</td>
                  <td>{formatMoney(s.total)}</td>
                  <td>
                    <StatusBadge variant={s.payment_method === 'cash' ? 'success' : s.payment_method === 'credit' ? 'warning' : 'neutral'}>
                      {s.payment_method}
                    </StatusBadge>
                  </td>
                  <td>{s.created_at.slice(0, 10)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {paying && user && (
        <PaymentDialog
          customerId={profile.id}
          balance={profile.current_balance}
          accounts={accounts}
          userId={user.id}
          onClose={() => setPaying(false)}
          onDone={() => {
            setPaying(false);
            showToast(t('common.save'));
            reload();
          }}
          onError={showError}
          onRefused={() => showToast(t('common.required'), 'danger')}
        />
      )}
      {toast}
    </div>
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
  onClose: () => void;
  onDone: () => void;
  onError: (e: unknown) => void;
  onRefused: () => void;
}) {
  const { t } = useTranslation();
  const [amount, setAmount] = useState(0);
  const [method, setMethod] = useState('cash');
  const [accountId, setAccountId] = useState(accounts[0]?.id ?? '');
  const [notes, setNotes] = useState('');
  const [saving, setSaving] = useState(false);
  const submit = async () => {
    const minor = toMinor(amount) || 0;
    if (paymentRefusal(minor, accountId)) return onRefused();
    setSaving(true);
    try {
      await recordCustomerPayment(customerId, userId, { amount: minor, payment_method: method, account_id: accountId, notes: notes || null });
      onDone();
    } catch (e) {
      onError(e);
    } finally {
      setSaving(false);
    }
  };
  return (
    <Modal
      title={t('customers.recordPayment')}
      subtitle={`${t('customers.currentBalance')}: ${formatMoney(balance)}`}
      onClose={onClose}
      testId="payment-dialog"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button onClick={() => void submit()} loading={saving} data-testid="payment-save">
            {saving ? t('common.loading') : t('customers.recordPayment')}
          </Button>
        </>
      }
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
        <option value="cash">{t('expenses.cash')}</option>
        <option value="bank_transfer">{t('expenses.bankTransfer')}</option>
      </select>
      <label className="field-label" htmlFor="payment-account">{`${t('customers.paymentAccount')}*`}</label>
      <select id="payment-account" className="app-input" value={accountId} onChange={(e) => setAccountId(e.target.value)}>
        {accounts.map((a) => (
          <option key={a.id} value={a.id}>
            {a.name}
          </option>
        ))}
      </select>
      <label className="field-label" htmlFor="payment-notes">
        {t('expenses.notes')}
      </label>
      <textarea id="payment-notes" className="app-input" rows={2} value={notes} onChange={(e) => setNotes(e.target.value)} />
    </Modal>
  );
}
