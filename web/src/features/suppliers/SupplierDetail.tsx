// One supplier: figures, statement, recent invoices and payments, and the payment dialog.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ArrowRight } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useParams } from 'react-router';

import { useAuth } from '../../app/auth';
import { Button } from '../../components/Button';
import { StatusBadge } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import { getAllAccounts, getSupplier, getSupplierStatement } from '../../lib/api';
import type { Account, StatementRow, SupplierProfile } from '../../lib/commands.gen';
import { formatDate } from '../../lib/format';
import { formatMoney } from '../../lib/money';
import { currentBranchId } from '../../lib/scope';
import { SupplierPaymentDialog } from './SupplierPaymentDialog';
import './suppliers.css';

type Tab = 'statement' | 'invoices' | 'payments';

export function SupplierDetail() {
  const { t } = useTranslation();
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const { user } = useAuth();
  const { toast, showToast, showError } = useToast();
  const [profile, setProfile] = useState<SupplierProfile | null>(null);
  const [statement, setStatement] = useState<StatementRow[]>([]);
  const [accounts, setAccounts] = useState<Account[]>([]);
  const [loading, setLoading] = useState(true);
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const [tab, setTab] = useState<Tab>('statement');
  const [paying, setPaying] = useState(false);
  const [round, setRound] = useState(0);
  const ticket = useRef(0);

  // Without accounts the dialog simply refuses to submit.
  useEffect(() => {
    getAllAccounts(currentBranchId()).then(setAccounts, () => setAccounts([]));
  }, []);

  useEffect(() => {
    const mine = ++ticket.current;
    setLoading(true);
    Promise.all([getSupplier(id), getSupplierStatement(id, from, to)])
      .then(([p, s]) => {
        if (mine !== ticket.current) return;
        setProfile(p);
        setStatement(s);
      })
      .catch((e: unknown) => mine === ticket.current && showError(e))
      .finally(() => mine === ticket.current && setLoading(false));
  }, [id, from, to, round, showError]);

  const reload = useCallback(() => setRound((n) => n + 1), []);

  if (loading && !profile) return <div className="app-card sup-panel">{t('common.loading')}</div>;
  if (!profile)
    return (
      <div className="app-card sup-panel">
        {t('common.noResults')}
        {toast}
      </div>
    );

  const card = (label: string, value: string, tone?: 'bad', ltr?: boolean) => (
    <div className="app-card sup-card">
      <small className="sup-muted">{label}</small>
      <strong className={tone === 'bad' ? 'sup-bad' : undefined} dir={ltr ? 'ltr' : undefined}>
        {value}
      </strong>
    </div>
  );
  const tabButton = (key: Tab, label: string) => (
    <button type="button" className={tab === key ? 'sup-tab sup-tab-on' : 'sup-tab'} onClick={() => setTab(key)} data-testid={`supplier-tab-${key}`}>
      {label}
    </button>
  );

  return (
    <div className="sup-screen" data-testid="supplier-detail">
      <div className="sup-head">
        <Button variant="icon" className="sup-back" aria-label={t('common.back')} onClick={() => void navigate(-1)}>
          <ArrowRight size={18} aria-hidden="true" />
        </Button>
        <div>
          <h1 className="sup-title">{profile.name_ar || profile.name}</h1>
          <small className="sup-muted">{`${t('suppliers.tab_statement')}، ${t('suppliers.tab_invoices')}، ${t('suppliers.tab_payments')}`}</small>
        </div>
        {profile.is_active ? (
          <StatusBadge variant="success">{t('suppliers.active')}</StatusBadge>
        ) : (
          <StatusBadge variant="neutral">{t('suppliers.inactive')}</StatusBadge>
        )}
        <Button onClick={() => setPaying(true)} data-testid="supplier-record-payment">
          {t('suppliers.recordPayment')}
        </Button>
      </div>
      <div className="sup-cards">
        {card(t('suppliers.phone'), profile.phone || '—', undefined, true)}
        {card(t('suppliers.contactPerson'), profile.contact_person || '—')}
        {card(t('suppliers.totalPurchased'), formatMoney(profile.total_purchased))}
        {card(t('suppliers.lastPurchase'), profile.last_purchase_date ? formatDate(profile.last_purchase_date) : '—')}
      </div>
      <div className="sup-cards">
        {card(t('suppliers.totalInvoices'), String(profile.total_invoices))}
        {card(t('suppliers.totalPaid'), formatMoney(profile.total_paid))}
        {card(t('suppliers.balanceDue'), formatMoney(profile.balance_due), profile.balance_due > 0 ? 'bad' : undefined)}
        {card(t('suppliers.overdueAmount'), formatMoney(profile.overdue_amount), profile.overdue_amount > 0 ? 'bad' : undefined)}
      </div>
      <div className="sup-tabs">
        {tabButton('statement', t('suppliers.tab_statement'))}
        {tabButton('invoices', t('suppliers.tab_invoices'))}
        {tabButton('payments', t('suppliers.tab_payments'))}
      </div>
      <div className="app-card sup-panel">
        {tab === 'statement' && (
          <>
            <div className="sup-dates">
              <input type="date" className="app-input" value={from} onChange={(e) => setFrom(e.target.value)} aria-label={t('common.dateFrom')} />
              <input type="date" className="app-input" value={to} onChange={(e) => setTo(e.target.value)} aria-label={t('common.dateTo')} />
            </div>
            {statement.length === 0 ? (
              <div className="sup-muted">{t('common.noResults')}</div>
            ) : (
              <table className="sup-table" data-testid="supplier-statement">
                <thead>
                  <tr>
                    <th>{t('suppliers.date')}</th>
                    <th>{t('suppliers.description')}</th>
                    <th>{t('suppliers.debit')}</th>
                    <th>{t('suppliers.credit')}</th>
                    <th>{t('suppliers.balance')}</th>
                  </tr>
                </thead>
                <tbody>
                  {statement.map((r, i) => (
                    <tr key={i}>
                      <td>{formatDate(r.date)}</td>
                      <td>
                        <StatusBadge variant={r.row_type === 'invoice' ? 'warning' : 'success'}>
                          {t(r.row_type === 'invoice' ? 'suppliers.invoice' : 'suppliers.payment')}
                        </StatusBadge>{' '}
                        {r.description}
                      </td>
                      <td className="sup-bad">{r.debit > 0 ? formatMoney(r.debit) : ''}</td>
                      <td className="sup-primary">{r.credit > 0 ? formatMoney(r.credit) : ''}</td>
                      <td>{formatMoney(r.running_balance)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </>
        )}
        {tab === 'invoices' &&
          (profile.recent_invoices.length === 0 ? (
            <div className="sup-muted">{t('common.noResults')}</div>
          ) : (
            <table className="sup-table" data-testid="supplier-invoices">
              <thead>
                <tr>
                  <th>{t('suppliers.invoiceNumber')}</th>
                  <th>{t('suppliers.date')}</th>
                  <th>{t('suppliers.invoiceTotal')}</th>
                  <th>{t('suppliers.amountPaid')}</th>
                  <th>{t('suppliers.paymentStatus')}</th>
                </tr>
              </thead>
              <tbody>
                {profile.recent_invoices.map((i) => (
                  <tr key={i.id} className="sup-link" onClick={() => void navigate(`/purchases/${i.id}`)}>
                    <td>{i.invoice_number}</td>
                    <td>{formatDate(i.invoice_date)}</td>
                    <td>{formatMoney(i.total)}</td>
                    <td className="sup-primary">{formatMoney(i.amount_paid)}</td>
                    <td>
                      {i.payment_status === 'paid' ? (
                        <StatusBadge variant="success">{t('suppliers.paid')}</StatusBadge>
                      ) : i.payment_status === 'partial' ? (
                        <StatusBadge variant="warning">{t('suppliers.partial')}</StatusBadge>
                      ) : (
                        <StatusBadge variant="neutral">{t('suppliers.unpaid')}</StatusBadge>
                      )}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          ))}
        {tab === 'payments' &&
          (profile.recent_payments.length === 0 ? (
            <div className="sup-muted">{t('common.noResults')}</div>
          ) : (
            <table className="sup-table" data-testid="supplier-payments">
              <thead>
                <tr>
                  <th>{t('suppliers.date')}</th>
                  <th>{t('suppliers.paymentAmount')}</th>
                  <th>{t('suppliers.paymentMethod')}</th>
                  <th>{t('suppliers.account')}</th>
                  <th>{t('suppliers.linkedInvoice')}</th>
                  <th>{t('suppliers.notes')}</th>
                  <th>{t('suppliers.createdBy')}</th>
                </tr>
              </thead>
              <tbody>
                {profile.recent_payments.map((p) => (
                  <tr key={p.id}>
                    <td>{formatDate(p.payment_date)}</td>
                    <td className="sup-primary">{formatMoney(p.amount)}</td>
                    <td>
                      {p.payment_method === 'cash' ? (
                        <StatusBadge variant="success">{t('suppliers.cash')}</StatusBadge>
                      ) : (
                        <StatusBadge variant="neutral">{t('suppliers.bankTransfer')}</StatusBadge>
                      )}
                    </td>
                    <td>{p.account_name}</td>
                    <td>{p.invoice_number || '—'}</td>
                    <td>{p.notes || '—'}</td>
                    <td>{p.created_by_name}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          ))}
      </div>
      {paying && user && (
        <SupplierPaymentDialog
          profile={profile}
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
