// Sales over a period, grouped by day, week, month, product or cashier.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { ListState } from '../../components/ListState';
import { getSalesReport } from '../../lib/api';
import type { SalesReport } from '../../lib/commands.gen';
import { defaultReportPeriod } from '../../lib/format';
import { formatMoney } from '../../lib/money';
import { currentBranchId } from '../../lib/scope';
import { rowLabel, salesExport, type Grouping } from './reportsModel';
import { useLatestLoad, type LoadFailure } from '../../lib/useLatestLoad';
import { ExportButton, noData, PeriodBar, ReportStat, ReportTable, signAccent, StatRow, type ReportColumn } from './widgets';

type Row = SalesReport['rows'][number];

export function SalesTab({ onError }: { onError: LoadFailure }) {
  const { t } = useTranslation();
  const [period, setPeriod] = useState(defaultReportPeriod);
  const [group, setGroup] = useState<Grouping>('day');
  const { data, loading, refresh } = useLatestLoad(
    () => getSalesReport(currentBranchId(), { date_from: period.dateFrom, date_to: period.dateTo, group_by: group }),
    [period.dateFrom, period.dateTo, group],
    onError,
  );
  if (loading) return <ListState {...noData(t)} loading empty />;

  const money = (v: number | null | undefined) => formatMoney(v ?? 0);
  const label: ReportColumn<Row> = {
    header: t(group === 'product' ? 'reports.product' : group === 'cashier' ? 'reports.cashier' : 'reports.date'),
    cell: (r) => rowLabel(r, group),
  };
  const columns: ReportColumn<Row>[] =
    group === 'product'
      ? [
          label,
          { header: t('reports.quantity'), cell: (r) => r.quantity, numeric: true },
          { header: t('reports.revenue'), cell: (r) => money(r.revenue), numeric: true },
          { header: t('reports.profit'), cell: (r) => money(r.profit), numeric: true },
        ]
      : group === 'cashier'
        ? [
            label,
            { header: t('reports.count'), cell: (r) => r.count, numeric: true },
            { header: t('reports.revenue'), cell: (r) => money(r.revenue), numeric: true },
          ]
        : [
            label,
            { header: t('reports.count'), cell: (r) => r.count, numeric: true },
            { header: t('reports.revenue'), cell: (r) => money(r.revenue), numeric: true },
            { header: t('reports.profit'), cell: (r) => money(r.profit), numeric: true },
          ];

  return (
    <div className="report-tab" data-testid="tab-sales">
      <PeriodBar period={period} onPeriod={setPeriod} onRefresh={refresh}>
        <label>
          <span>{t('reports.groupBy')}</span>
          <select className="app-input field-input" value={group} onChange={(e) => setGroup(e.target.value as Grouping)} data-testid="group-by">
            {(['day', 'week', 'month', 'product', 'cashier'] as const).map((g) => (
              <option key={g} value={g}>
                {t(`reports.by${g[0].toUpperCase()}${g.slice(1)}`)}
              </option>
            ))}
          </select>
        </label>
        {data && data.rows.length > 0 && <ExportButton fileName={`sales-report-${period.dateFrom}-${period.dateTo}`} records={() => salesExport(data.rows)} />}
      </PeriodBar>
      {!data ? (
        <ListState {...noData(t)} loading={false} empty />
      ) : (
        <>
          <StatRow>
            <ReportStat label={t('reports.totalRevenue')} value={data.total_revenue} testId="stat-revenue" />
            <ReportStat label={t('reports.grossProfit')} value={data.gross_profit} accent={signAccent(data.gross_profit)} />
            <ReportStat label={t('reports.invoiceCount')} value={data.total_sales_count} count />
            <ReportStat label={t('reports.avgInvoice')} value={data.avg_sale_value} />
          </StatRow>
          <div className="app-card report-payments">
            <strong>{t('reports.paymentBreakdown')}:</strong>
            <span>
              {t('reports.cashPayments')} {money(data.payment_breakdown.cash_total)} {t('common.currency')}
            </span>
            <span>
              {t('reports.bankPayments')} {money(data.payment_breakdown.bank_transfer_total)} {t('common.currency')}
            </span>
            <span>
              {t('reports.creditPayments')} {money(data.payment_breakdown.credit_total)} {t('common.currency')}
            </span>
          </div>
          {data.rows.length === 0 ? <ListState {...noData(t)} loading={false} empty /> : <ReportTable columns={columns} rows={data.rows} testId="sales-rows" />}
        </>
      )}
    </div>
  );
}
