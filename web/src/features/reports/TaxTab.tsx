// The tax collected over a period, sale by sale.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { ListState } from '../../components/ListState';
import { StatusBadge } from '../../components/StatusBadge';
import { getTaxReport } from '../../lib/api';
import type { TaxReport } from '../../lib/commands.gen';
import { defaultReportPeriod } from '../../lib/format';
import { formatMoney } from '../../lib/money';
import { currentBranchId } from '../../lib/scope';
import { useLatestLoad, type LoadFailure } from '../../lib/useLatestLoad';
import { taxExport } from './reportsModel';
import { dash, ExportButton, noData, PeriodBar, ReportStat, ReportTable, StatRow } from './widgets';

type TaxRow = TaxReport['rows'][number];

export function TaxTab({ onError }: { onError: LoadFailure }) {
  const { t } = useTranslation();
  const [period, setPeriod] = useState(defaultReportPeriod);
  const { data, loading, refresh } = useLatestLoad(
    () => getTaxReport(currentBranchId(), period.dateFrom || undefined, period.dateTo || undefined),
    [period.dateFrom, period.dateTo],
    onError,
  );
  const discount = (v: number) => (v > 0 ? <span className="report-warning">−{formatMoney(v)}</span> : dash);
  const tax = (v: number) => (v > 0 ? <span className="report-danger">{formatMoney(v)}</span> : <span className="muted">{dash}</span>);
  return (
    <div className="report-tab" data-testid="tab-taxReport">
      <PeriodBar period={period} onPeriod={setPeriod} onRefresh={refresh}>
        {data && (
          <ExportButton
            fileName={`tax-report-${period.dateFrom}-${period.dateTo}`}
            records={() => taxExport(data, t)}
            className="report-push"
            testId="tax-export"
          />
        )}
      </PeriodBar>
      {loading ? (
        <ListState {...noData(t)} loading empty />
      ) : !data || data.rows.length === 0 ? (
        <ListState {...noData(t, t('reports.noTaxData'))} loading={false} empty />
      ) : (
        <>
          <StatRow>
            <ReportStat label={t('reports.totalSubtotal')} value={data.total_subtotal} />
            <ReportStat label={t('reports.totalDiscount')} value={data.total_discount} accent="warning" />
            <ReportStat label={t('reports.totalTax')} value={data.total_tax} accent="danger" />
            <ReportStat label={t('reports.totalNet')} value={data.total_net} accent="success" />
            <ReportStat label={t('reports.taxableSales')} value={data.taxable_sales_count} count />
            <ReportStat label={t('reports.exemptSales')} value={data.exempt_sales_count} count />
          </StatRow>
          <ReportTable<TaxRow>
            columns={[
              { header: t('reports.saleNumber'), cell: (r) => r.sale_number },
              {
                header: t('reports.saleType'),
                cell: (r) =>
                  r.sale_type === 'pos' ? (
                    <StatusBadge variant="success">{t('reports.saleTypePos')}</StatusBadge>
                  ) : (
                    <StatusBadge variant="neutral">{t('reports.saleTypeInvoice')}</StatusBadge>
                  ),
              },
              { header: t('reports.customer'), cell: (r) => r.customer_name || dash },
              { header: t('reports.date'), cell: (r) => <span className="report-date">{r.created_at.slice(0, 10)}</span> },
              { header: t('reports.totalSubtotal'), cell: (r) => formatMoney(r.subtotal), numeric: true },
              { header: t('reports.totalDiscount'), cell: (r) => discount(r.discount), numeric: true },
              { header: t('reports.totalTax'), cell: (r) => tax(r.tax_amount), numeric: true },
              { header: t('reports.total'), cell: (r) => <b>{formatMoney(r.total)}</b>, numeric: true },
            ]}
            rows={data.rows}
            footer={
              <tr>
                <td colSpan={4}>{t('reports.total')}</td>
                <td className="num">{formatMoney(data.total_subtotal)}</td>
                <td className="num">{discount(data.total_discount)}</td>
                <td className="num report-danger">{formatMoney(data.total_tax)}</td>
                <td className="num">
                  <b>{formatMoney(data.total_net)}</b>
                </td>
              </tr>
            }
          />
        </>
      )}
    </div>
  );
}
