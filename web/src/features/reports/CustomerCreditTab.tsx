// Each customer's balance against the credit limit.
import { useTranslation } from 'react-i18next';

import { ListState } from '../../components/ListState';
import { StatusBadge } from '../../components/StatusBadge';
import { getCustomerCreditReport } from '../../lib/api';
import type { CustomerCreditReport } from '../../lib/commands.gen';
import { formatMoney } from '../../lib/money';
import { creditExport } from './reportsModel';
import { dash, ExportButton, noData, reportTab, ReportStat, ReportTable, UtilisationBar } from './widgets';

type CreditRow = CustomerCreditReport['rows'][number];

export const CustomerCreditTab = reportTab(() => getCustomerCreditReport(), CustomerCredit);

function CustomerCredit({ data }: { data: CustomerCreditReport }) {
  const { t } = useTranslation();
  const badge = (status: string) =>
    status === 'over_limit' ? (
      <StatusBadge variant="danger">{t('reports.statusOverLimit')}</StatusBadge>
    ) : status === 'warning' ? (
      <StatusBadge variant="warning">{t('reports.statusWarning')}</StatusBadge>
    ) : (
      <StatusBadge variant="success">{t('reports.statusNormal')}</StatusBadge>
    );
  return (
    <div className="report-tab" data-testid="tab-customerCredit">
      <div className="report-head">
        <ReportStat label={t('reports.totalReceivables')} value={data.total_receivables} />
        <ReportStat label={t('reports.overLimitCount')} value={data.over_limit_count} count accent={data.over_limit_count > 0 ? 'danger' : undefined} />
        {data.rows.length > 0 && <ExportButton fileName="customer-credit" records={() => creditExport(data)} />}
      </div>
      {data.rows.length === 0 ? (
        <ListState {...noData(t)} loading={false} empty />
      ) : (
        <ReportTable<CreditRow>
          columns={[
            { header: t('reports.customer'), cell: (r) => r.customer_name },
            { header: t('reports.phone'), cell: (r) => r.phone || dash },
            { header: t('reports.balance'), cell: (r) => formatMoney(r.current_balance), numeric: true },
            { header: t('reports.limit'), cell: (r) => (r.credit_limit > 0 ? formatMoney(r.credit_limit) : dash), numeric: true },
            { header: t('reports.utilization'), cell: (r) => (r.credit_limit > 0 ? <UtilisationBar pct={r.utilization_pct} /> : dash) },
            { header: t('reports.status'), cell: (r) => badge(r.status) },
          ]}
          rows={data.rows}
        />
      )}
    </div>
  );
}
