// What is owed to each supplier, by how long it has been due.
import { useTranslation } from 'react-i18next';

import { ListState } from '../../components/ListState';
import { getSupplierAgingReport } from '../../lib/api';
import type { SupplierAgingReport } from '../../lib/commands.gen';
import { formatMoney } from '../../lib/money';
import { agingExport } from './reportsModel';
import { dash, ExportButton, noData, reportTab, ReportStat, ReportTable } from './widgets';

type AgingRow = SupplierAgingReport['rows'][number];

export const SupplierAgingTab = reportTab(() => getSupplierAgingReport(), SupplierAging);

function SupplierAging({ data }: { data: SupplierAgingReport }) {
  const { t } = useTranslation();
  const older = (v: number, cls: string) => (v === 0 ? dash : <span className={cls}>{formatMoney(v)}</span>);
  return (
    <div className="report-tab" data-testid="tab-supplierAging">
      <div className="report-head">
        <ReportStat label={t('reports.totalPayables')} value={data.total_payables} accent="danger" />
        {data.rows.length > 0 && <ExportButton fileName="supplier-aging" records={() => agingExport(data)} />}
      </div>
      {data.rows.length === 0 ? (
        <ListState {...noData(t)} loading={false} empty />
      ) : (
        <ReportTable<AgingRow>
          columns={[
            { header: t('reports.supplier'), cell: (r) => r.supplier_name },
            { header: t('reports.current'), cell: (r) => formatMoney(r.current), numeric: true },
            { header: t('reports.days30'), cell: (r) => older(r.days_30, 'report-warning'), numeric: true },
            { header: t('reports.days60'), cell: (r) => older(r.days_60, 'report-danger'), numeric: true },
            { header: t('reports.days90plus'), cell: (r) => older(r.days_90_plus, 'report-danger strong'), numeric: true },
            { header: t('reports.total'), cell: (r) => <b>{formatMoney(r.total)}</b>, numeric: true },
          ]}
          rows={data.rows}
          testId="aging-rows"
        />
      )}
    </div>
  );
}
