// The landing screen: the branch's figures of the day and the month, stock warnings, seven days of
// sales, open tills, best sellers, the latest sales and activity, and the last cloud backup.
import { useEffect, useState, type ReactNode } from 'react';
import { AlertTriangle, CheckCircle2, RefreshCw } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';

import { useAuth } from '../../lib/auth';
import { Button } from '../../components/Button';
import { StatCard } from '../../components/StatCard';
import { StatusBadge } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import { getAuditLog, getAutoBackupStatus, getDashboardStats, uploadBackupToCloud } from '../../lib/api';
import type { AuditLogRecord, DashboardStats } from '../../lib/commands.gen';
import { errorText } from '../../lib/errors';
import { FIXED } from '../../lib/fixedTexts';
import { formatMoney } from '../../lib/money';
import { currentBranchId } from '../../lib/scope';
import {
  backupStrip,
  barPercents,
  changeLine,
  clockOf,
  dayAndClockOf,
  entityWords,
  showsChecklist,
  sparklinePoints,
  SPARK_HEIGHT,
  SPARK_WIDTH,
  type BackupStatus,
} from './dashboardModel';
import './dashboard.css';

function EmptyBox({ title, tip }: { title: string; tip: string }) {
  return (
    <div className="dash-empty">
      <strong>{title}</strong>
      <span>{tip}</span>
    </div>
  );
}

// A panel of the latest rows: its heading, then the rows, or the empty box with its tip when there
// are none.
function ListPanel<T>({ title, rows, empty, tip, children }: { title: string; rows: T[]; empty: string; tip: string; children: (rows: T[]) => ReactNode }) {
  return (
    <section className="app-card">
      <h2>{title}</h2>
      {rows.length === 0 ? <EmptyBox title={empty} tip={tip} /> : children(rows)}
    </section>
  );
}

function Sparkline({ totals, rtl }: { totals: number[]; rtl: boolean }) {
  const points = sparklinePoints(totals, rtl);
  if (points.length === 0) return null;
  return (
    <svg
      className="dash-sparkline"
      width={SPARK_WIDTH}
      height={SPARK_HEIGHT}
      viewBox={`0 0 ${SPARK_WIDTH} ${SPARK_HEIGHT}`}
      aria-hidden="true"
      data-testid="sparkline"
    >
      <polyline
        points={points.map((p) => `${p.x},${p.y}`).join(' ')}
        fill="none"
        stroke="var(--color-primary-600)"
        strokeWidth={2}
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

function BarChart({ days, rtl }: { days: DashboardStats['last_7_days_sales']; rtl: boolean }) {
  const { t } = useTranslation();
  if (days.length === 0) return <EmptyBox title={t('reports.noData')} tip={t('dashboard.emptySalesTrendTip')} />;
  const ordered = rtl ? [...days].reverse() : days;
  const heights = barPercents(ordered.map((d) => d.total));
  return (
    // Each day's figure is written over its bar and named to a screen reader, not kept in a tooltip.
    <div className="dash-bars" data-testid="sales-bars" role="list">
      {ordered.map((d, i) => (
        <div key={d.date} className="dash-bar-col" role="listitem" tabIndex={0} aria-label={`${d.date}: ${formatMoney(d.total)}`}>
          <span className="dash-bar-value tabular-nums" aria-hidden="true">
            {formatMoney(d.total)}
          </span>
          <div className="dash-bar-track" aria-hidden="true">
            <div className="dash-bar" style={{ height: `max(2px, ${heights[i]}%)` }} />
          </div>
          <span className="tabular-nums" aria-hidden="true">
            {d.date.slice(5)}
          </span>
        </div>
      ))}
    </div>
  );
}

function BackupStripView({ status, busy, onBackup }: { status: BackupStatus | null; busy: boolean; onBackup: () => void }) {
  const { t } = useTranslation();
  const strip = backupStrip(status);
  const Icon = strip.ok ? CheckCircle2 : AlertTriangle;
  return (
    <div className={`app-card dash-backup dash-backup-${strip.tone}`} data-testid="backup-strip">
      <Icon size={18} aria-hidden="true" />
      <strong>{t('dashboard.lastCloudBackup')}</strong>
      <span>
        {t(strip.text.key, strip.text.values)}
        {strip.size && ` • ${strip.size}`}
      </span>
      <Button variant="secondary" onClick={onBackup} disabled={busy}>
        <RefreshCw size={16} className={busy ? 'spin' : undefined} aria-hidden="true" />
        {busy ? '...' : t('dashboard.backupNow')}
      </Button>
    </div>
  );
}

export function Dashboard() {
  const { t, i18n } = useTranslation();
  const rtl = i18n.dir() === 'rtl';
  const navigate = useNavigate();
  const { user } = useAuth();
  const { toast, showToast } = useToast();
  const [stats, setStats] = useState<DashboardStats | null>(null);
  const [activity, setActivity] = useState<AuditLogRecord[]>([]);
  const [loading, setLoading] = useState(true);
  const [backup, setBackup] = useState<BackupStatus | null>(null);
  const [backingUp, setBackingUp] = useState(false);

  useEffect(() => {
    let live = true;
    const status = getAutoBackupStatus().then(
      (s) => live && setBackup(s ?? null),
      () => undefined, // the strip stays on "no backup yet"
    );
    Promise.all([getDashboardStats(currentBranchId()), getAuditLog(undefined, undefined, undefined, 10)])
      .then(([s, a]) => {
        if (!live) return;
        setStats(s);
        setActivity(a ?? []);
      })
      .catch((e: unknown) => live && showToast(errorText(e), 'danger'))
      .finally(() => live && setLoading(false));
    void status;
    return () => {
      live = false;
    };
  }, [showToast]);

  const backupNow = () => {
    setBackingUp(true);
    uploadBackupToCloud(user?.id ?? '')
      .then(() => getAutoBackupStatus())
      .then((s) => setBackup(s ?? null))
      .catch(() => showToast(FIXED.backupUploadFailed, 'danger'))
      .finally(() => setBackingUp(false));
  };

  if (loading)
    return (
      <div className="dashboard-readable">
        <div className="app-card dash-loading">{t('common.loading')}</div>
      </div>
    );

  const s = stats;
  // The headline figures are money, in the currency.
  const money = (amount: number | undefined) => ({ variant: 'figure' as const, value: formatMoney(amount ?? 0), unit: t('common.currency') });
  const change = changeLine(s?.sales_change_pct ?? 0);
  const alerts = [
    { key: 'outOfStock', count: s?.out_of_stock_count ?? 0, tone: 'danger' as const },
    { key: 'lowStock', count: s?.low_stock_count ?? 0, tone: 'warning' as const },
    { key: 'expired', count: s?.expired_count ?? 0, tone: 'danger' as const },
    { key: 'expiringSoon', count: s?.expiring_30_count ?? 0, tone: 'warning' as const },
  ].filter((a) => a.count > 0);
  const payBadge = (method: string) => (
    <StatusBadge variant={method === 'credit' ? 'warning' : 'success'}>
      {t(method === 'cash' ? 'pos.cash' : method === 'bank_transfer' ? 'pos.bankTransfer' : 'pos.credit')}
    </StatusBadge>
  );

  return (
    <div className="dashboard-readable dashboard" data-testid="dashboard">
      {toast}
      <header className="dash-header">
        <h1>{t('dashboard.title')}</h1>
        <p>{[t('dashboard.todaySales'), t('dashboard.recentActivity'), t('dashboard.stockAlerts')].join(t('common.listSeparator'))}</p>
      </header>

      {showsChecklist(s) && (
        <section className="app-card dash-checklist" data-testid="checklist">
          <h2>{t('dashboard.checklist.title')}</h2>
          <div>
            {(
              [
                ['addProduct', '/products'],
                ['addSupplier', '/purchases'],
                ['purchaseInvoice', '/purchases/new'],
                ['firstSale', '/pos'],
              ] as const
            ).map(([key, path]) => (
              <button key={key} type="button" className="dash-check" onClick={() => navigate(path)}>
                <span aria-hidden="true">○</span> {t(`dashboard.checklist.${key}`)}
              </button>
            ))}
          </div>
        </section>
      )}

      <div className="dash-figures">
        <StatCard
          {...money(s?.today_sales_total)}
          label={t('dashboard.todaySales')}
          note={`${s?.today_sales_count ?? 0} ${t('dashboard.salesCount')}`}
          testId="card-today"
        >
          <div className="dash-spark">
            <Sparkline totals={(s?.last_7_days_sales ?? []).map((d) => d.total)} rtl={rtl} />
            <small>{t('dashboard.last7Days')}</small>
          </div>
          <span className={change.up ? 'dash-change up' : 'dash-change down'} data-testid="change">
            {change.text} {t('dashboard.vsYesterday')}
          </span>
        </StatCard>
        <StatCard {...money(s?.month_net_profit)} label={t('dashboard.netProfit')} note={t('dashboard.thisMonth')} testId="card-profit" />
        <StatCard {...money(s?.customer_receivables)} label={t('dashboard.customerReceivables')} tone="warning" testId="card-receivables" />
        <StatCard {...money(s?.supplier_payables)} label={t('dashboard.supplierPayables')} tone="danger" testId="card-payables" />
      </div>

      <BackupStripView status={backup} busy={backingUp} onBackup={backupNow} />

      {alerts.length > 0 && (
        <section className="app-card dash-alerts">
          <h2>{t('dashboard.stockAlerts')}</h2>
          {alerts.map((a) => (
            <StatusBadge key={a.key} variant={a.tone}>
              {t(`dashboard.${a.key}`)}: {a.count}
            </StatusBadge>
          ))}
        </section>
      )}

      <div className="dash-row3">
        <section className="app-card dash-trend">
          <h2>{t('dashboard.last7Days')}</h2>
          <BarChart days={s?.last_7_days_sales ?? []} rtl={rtl} />
        </section>
        <ListPanel
          title={t('dashboard.openSessions')}
          rows={s?.open_sessions ?? []}
          empty={t('dashboard.noOpenSessions')}
          tip={t('dashboard.emptyOpenSessionsTip')}
        >
          {(sessions) => (
            <ul className="dash-lines">
              {sessions.map((o, i) => (
                <li key={i}>
                  <span>{o.cashier_name}</span>
                  <span className="tabular-nums">{clockOf(o.opened_at)}</span>
                  <span className="tabular-nums">
                    {formatMoney(o.total_sales)} ({o.sales_count})
                  </span>
                </li>
              ))}
            </ul>
          )}
        </ListPanel>
      </div>

      <div className="dash-row2">
        <ListPanel title={t('dashboard.topProducts')} rows={s?.top_products ?? []} empty={t('reports.noData')} tip={t('dashboard.emptyTopProductsTip')}>
          {(products) => (
            <table className="dash-table">
              <tbody>
                {products.map((p, i) => (
                  <tr key={i}>
                    <td>{p.product_name}</td>
                    <td className="num">{p.total_qty}</td>
                    <td className="num">{formatMoney(p.total_revenue)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </ListPanel>
        <ListPanel title={t('dashboard.recentSales')} rows={s?.recent_sales ?? []} empty={t('reports.noData')} tip={t('dashboard.emptyRecentSalesTip')}>
          {(sales) => (
            <table className="dash-table">
              <tbody>
                {sales.map((r) => (
                  <tr key={r.sale_number}>
                    <td className="tabular-nums">{r.sale_number}</td>
                    <td className="num">{clockOf(r.created_at)}</td>
                    <td>{payBadge(r.payment_method)}</td>
                    <td className="num">{formatMoney(r.total)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </ListPanel>
      </div>

      {(s?.overdue_suppliers ?? []).length > 0 && (
        <section className="app-card">
          <h2>{t('dashboard.overdueSuppliers')}</h2>
          <table className="dash-table">
            <thead>
              <tr>
                <th>{t('reports.supplier')}</th>
                <th className="num">{t('reports.balance')}</th>
                <th className="num">{t('dashboard.daysOverdue')}</th>
              </tr>
            </thead>
            <tbody>
              {s!.overdue_suppliers.map((o, i) => (
                <tr key={i}>
                  <td>{o.supplier_name}</td>
                  <td className="num dash-danger">{formatMoney(o.balance_due)}</td>
                  <td className="num">{o.days_overdue}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      )}

      <ListPanel title={t('dashboard.recentActivity')} rows={activity} empty={t('dashboard.activityEmpty')} tip={t('dashboard.emptyActivityTip')}>
        {(entries) => (
          <ul className="dash-lines">
            {entries.map((a) => (
              <li key={a.id}>
                <StatusBadge variant={a.action === 'create' ? 'success' : a.action === 'delete' ? 'danger' : 'neutral'}>
                  {t(`settings.audit.actions.${a.action}`, { defaultValue: a.action })}
                </StatusBadge>
                <span>
                  {entityWords(a.entity_type)}
                  {a.user_name ? ` — ${a.user_name}` : ''}
                </span>
                <span className="tabular-nums">{dayAndClockOf(a.created_at)}</span>
              </li>
            ))}
          </ul>
        )}
      </ListPanel>

      <footer className="app-card dash-quick">
        <span>{t('dashboard.quickActions')}:</span>
        <Button onClick={() => navigate('/pos')}>{t('dashboard.newSale')}</Button>
        <Button variant="secondary" onClick={() => navigate('/purchases/new')}>
          {t('dashboard.newPurchase')}
        </Button>
        <Button variant="secondary" onClick={() => navigate('/expenses')}>
          {t('dashboard.newExpense')}
        </Button>
        <span className="dash-balances tabular-nums">
          {t('accounts.cash')}: {formatMoney(s?.total_cash_balance ?? 0)} · {t('accounts.bank')}: {formatMoney(s?.total_bank_balance ?? 0)}
        </span>
      </footer>
    </div>
  );
}
