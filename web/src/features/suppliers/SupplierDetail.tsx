// One supplier: figures, statement, recent invoices and payments, and the payment dialog.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useParams } from 'react-router';

import { useAuth } from '../../lib/auth';
import { Button } from '../../components/Button';
import { DetailCards, DetailHeader, DetailScreen, DetailTable, DetailTabs } from '../../components/DetailScreen';
import { StatCard } from '../../components/StatCard';
import { PaymentsPanel, StatementPanel, useDayRange } from '../../components/PartyPanels';
import { ActiveBadge, StatusBadge } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import { getAllAccounts, getSupplier, getSupplierStatement } from '../../lib/api';
import type { Account } from '../../lib/commands.gen';
import { formatDate } from '../../lib/format';
import { formatMoney } from '../../lib/money';
import { currentBranchId } from '../../lib/scope';
import { useLatestLoad } from '../../lib/useLatestLoad';
import { SupplierPaymentDialog } from './SupplierPaymentDialog';

type Tab = 'statement' | 'invoices' | 'payments';

export function SupplierDetail() {
  const { t } = useTranslation();
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const { user } = useAuth();
  const { toast, showError, dialogEvents } = useToast();
  const [accounts, setAccounts] = useState<Account[]>([]);
  const range = useDayRange();
  const [tab, setTab] = useState<Tab>('statement');
  const [paying, setPaying] = useState(false);

  // Without accounts the dialog simply refuses to submit.
  useEffect(() => {
    getAllAccounts(currentBranchId()).then(setAccounts, () => setAccounts([]));
  }, []);

  const { data, loading, refresh } = useLatestLoad(
    () => Promise.all([getSupplier(id), getSupplierStatement(id, range.from, range.to)]),
    [id, range.from, range.to],
    showError,
  );

  return (
    <DetailScreen data={data} loading={loading} testId="supplier-detail" toast={toast}>
      {([profile, statement]) => (
        <>
          <DetailHeader
            title={profile.name_ar || profile.name}
            subtitle={[t('suppliers.tab_statement'), t('suppliers.tab_invoices'), t('suppliers.tab_payments')].join(t('common.listSeparator'))}
            badge={<ActiveBadge active={profile.is_active} activeText={t('suppliers.active')} inactiveText={t('suppliers.inactive')} />}
            action={
              <Button onClick={() => setPaying(true)} data-testid="supplier-record-payment">
                {t('suppliers.recordPayment')}
              </Button>
            }
          />
          <DetailCards>
            <StatCard variant="detail" label={t('suppliers.phone')} value={profile.phone || '—'} ltr />
            <StatCard variant="detail" label={t('suppliers.contactPerson')} value={profile.contact_person || '—'} />
            <StatCard variant="detail" label={t('suppliers.totalPurchased')} value={formatMoney(profile.total_purchased)} />
            <StatCard variant="detail" label={t('suppliers.lastPurchase')} value={profile.last_purchase_date ? formatDate(profile.last_purchase_date) : '—'} />
          </DetailCards>
          <DetailCards>
            <StatCard variant="detail" label={t('suppliers.totalInvoices')} value={String(profile.total_invoices)} />
            <StatCard variant="detail" label={t('suppliers.totalPaid')} value={formatMoney(profile.total_paid)} />
            <StatCard
              variant="detail"
              label={t('suppliers.balanceDue')}
              value={formatMoney(profile.balance_due)}
              tone={profile.balance_due > 0 ? 'danger' : undefined}
            />
            <StatCard
              variant="detail"
              label={t('suppliers.overdueAmount')}
              value={formatMoney(profile.overdue_amount)}
              tone={profile.overdue_amount > 0 ? 'danger' : undefined}
            />
          </DetailCards>
          <DetailTabs
            tabs={[
              { key: 'statement', label: t('suppliers.tab_statement'), testId: 'supplier-tab-statement' },
              { key: 'invoices', label: t('suppliers.tab_invoices'), testId: 'supplier-tab-invoices' },
              { key: 'payments', label: t('suppliers.tab_payments'), testId: 'supplier-tab-payments' },
            ]}
            value={tab}
            onChange={setTab}
          />
          {tab === 'statement' && (
            <StatementPanel
              range={range}
              rows={statement}
              testId="supplier-statement"
              headers={[t('suppliers.date'), t('suppliers.description'), t('suppliers.debit'), t('suppliers.credit'), t('suppliers.balance')]}
              kind={(r) => ({
                variant: r.row_type === 'invoice' ? 'warning' : 'success',
                label: t(r.row_type === 'invoice' ? 'suppliers.invoice' : 'suppliers.payment'),
              })}
            />
          )}
          {tab === 'invoices' && (
            <div className="app-card detail-panel">
              <DetailTable
                rows={profile.recent_invoices}
                testId="supplier-invoices"
                headers={[
                  t('suppliers.invoiceNumber'),
                  t('suppliers.date'),
                  t('suppliers.invoiceTotal'),
                  t('suppliers.amountPaid'),
                  t('suppliers.paymentStatus'),
                ]}
                rowKey={(i) => i.id}
                onRowClick={(i) => void navigate(`/purchases/${i.id}`)}
                cells={(i) => [
                  i.invoice_number,
                  formatDate(i.invoice_date),
                  formatMoney(i.total),
                  <span className="detail-primary">{formatMoney(i.amount_paid)}</span>,
                  i.payment_status === 'paid' ? (
                    <StatusBadge variant="success">{t('suppliers.paid')}</StatusBadge>
                  ) : i.payment_status === 'partial' ? (
                    <StatusBadge variant="warning">{t('suppliers.partial')}</StatusBadge>
                  ) : (
                    <StatusBadge variant="neutral">{t('suppliers.unpaid')}</StatusBadge>
                  ),
                ]}
              />
            </div>
          )}
          {tab === 'payments' && (
            <PaymentsPanel
              rows={profile.recent_payments}
              testId="supplier-payments"
              headers={[
                t('suppliers.date'),
                t('suppliers.paymentAmount'),
                t('suppliers.paymentMethod'),
                t('suppliers.account'),
                t('suppliers.linkedInvoice'),
                t('suppliers.notes'),
                t('suppliers.createdBy'),
              ]}
              day={(p) => p.payment_date}
              amountClass="detail-primary"
              invoice={(p) => p.invoice_number}
            />
          )}
          {paying && user && (
            <SupplierPaymentDialog
              profile={profile}
              accounts={accounts}
              userId={user.id}
              {...dialogEvents(() => setPaying(false), refresh, t('suppliers.paymentSaved'))}
            />
          )}
        </>
      )}
    </DetailScreen>
  );
}
