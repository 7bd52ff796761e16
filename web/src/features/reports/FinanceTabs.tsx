// Profit and loss with the current position, the balance sheet, supplier aging, customer credit and
// the tax report.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { ListState } from '../../components/ListState';
import { StatCard } from '../../components/StatCard';
import { StatusBadge } from '../../components/StatusBadge';
import { getBalanceSheetSummary, getCustomerCreditReport, getProfitLossReport, getSupplierAgingReport, getTaxReport } from '../../lib/api';
import type { BalanceSheetSummary, CustomerCreditReport, ProfitLossReport, SupplierAgingReport, TaxReport } from '../../lib/commands.gen';
import { defaultReportPeriod, shownName } from '../../lib/format';
import { formatMoney } from '../../lib/money';
import { currentBranchId } from '../../lib/scope';
import { agingExport, creditExport, percentText, taxExport } from './reportsModel';
import { useLatestLoad, type LoadFailure } from '../../lib/useLatestLoad';
import {
  ExportButton,
  noData,
  MoneyLine,
  reportTab,
  PeriodBar,
  ReportStat,
  ReportTable,
  Rule,
  signAccent,
  StatRow,
  TitledBox,
  UtilisationBar,
} from './widgets';

const dash = '—';

function Position({ sheet }: { sheet: BalanceSheetSummary }) {
  const { t } = useTranslation();
  return (
    <TitledBox title={t('reports.balanceSheet')} testId="position">
      <h4>{t('reports.assets')}</h4>
      <MoneyLine label={t('reports.cashAndBank')} amount={sheet.cash_and_bank} />
      <MoneyLine label={t('reports.inventoryValue')} amount={sheet.inventory_value} />
      <MoneyLine label={t('reports.customerReceivables')} amount={sheet.customer_receivables} />
      <Rule heavy />
      <MoneyLine label={t('reports.totalAssets')} amount={sheet.total_assets} strong />
      <h4>{t('reports.liabilities')}</h4>
      <MoneyLine label={t('reports.supplierPayables')} amount={sheet.supplier_payables} />
      <Rule heavy />
      <MoneyLine label={t('reports.totalLiabilities')} amount={sheet.total_liabilities} strong />
      <MoneyLine label={t('reports.netEquity')} amount={sheet.net_equity} strong accent={signAccent(sheet.net_equity)} />
      <p className="report-note">{t('reports.balanceSheetNote')}</p>
    </TitledBox>
  );
}

export function ProfitLossTab({ onError }: { onError: LoadFailure }) {
  const { t } = useTranslation();
  const [period, setPeriod] = useState(defaultReportPeriod);
  const { data, loading, refresh } = useLatestLoad(
    () =>
      Promise.all([
        getProfitLossReport(currentBranchId(), period.dateFrom, period.dateTo),
        getBalanceSheetSummary(currentBranchId()).catch((e: unknown) => (onError(e), null)),
      ]),
    [period.dateFrom, period.dateTo],
    onError,
  );
  if (loading) return <ListState {...noData(t)} loading empty />;
  const bar = <PeriodBar period={period} onPeriod={setPeriod} onRefresh={refresh} />;
  const pl: ProfitLossReport | undefined = data?.[0];
  if (!pl)
    return (
      <div className="report-tab">
        {bar}
        <ListState {...noData(t)} loading={false} empty />
      </div>
    );
  const sheet = data?.[1] ?? null;
  return (
    <div className="report-tab" data-testid="tab-profitLoss">
      {bar}
      <StatRow>
        <StatCard variant="report" label={t('reports.netSales')} value={formatMoney(pl.net_sales)} note={t('common.currency')} />
        <StatCard
          variant="report"
          label={t('reports.grossProfit')}
          value={formatMoney(pl.gross_profit)}
          tone={signAccent(pl.gross_profit)}
          note={percentText(pl.gross_margin)}
        />
        <StatCard
          variant="report"
          label={t('reports.netProfit')}
          value={formatMoney(pl.net_profit)}
          tone={signAccent(pl.net_profit)}
          note={percentText(pl.net_margin)}
          testId="pl-net"
        />
        <StatCard variant="report" label={t('reports.expenses')} value={formatMoney(pl.total_expenses)} note={t('common.currency')} />
      </StatRow>
      <div className="report-columns">
        <TitledBox title={t('reports.profitLoss')} testId="statement">
          <MoneyLine label={t('reports.grossSales')} amount={pl.gross_sales} />
          <MoneyLine label={`(-) ${t('reports.returns')}`} amount={pl.returns_total} muted />
          <MoneyLine label={t('reports.netSales')} amount={pl.net_sales} strong />
          <Rule />
          <MoneyLine label={`(-) ${t('reports.cogs')}`} amount={pl.cogs} muted />
          <MoneyLine label={t('reports.grossProfit')} amount={pl.gross_profit} strong accent={signAccent(pl.gross_profit)} />
          <MoneyLine label={t('reports.grossMargin')} percent={pl.gross_margin} />
          <Rule />
          <MoneyLine label={`(-) ${t('reports.expenses')}`} amount={pl.total_expenses} muted />
          {pl.expenses_by_category.map((c) => (
            <div key={c.category_name} className="report-line small muted">
              <span>{`  • ${c.category_name}`}</span>
              <span className="tabular-nums">{formatMoney(c.amount)}</span>
            </div>
          ))}
          <Rule />
          <MoneyLine label={t('reports.netProfit')} amount={pl.net_profit} strong accent={signAccent(pl.net_profit)} />
          <MoneyLine label={t('reports.netMargin')} percent={pl.net_margin} />
        </TitledBox>
        {sheet && <Position sheet={sheet} />}
      </div>
    </div>
  );
}

export const BalanceSheetTab = reportTab(() => getBalanceSheetSummary(currentBranchId()), BalanceSheet);

function BalanceSheet({ data }: { data: BalanceSheetSummary }) {
  const { t } = useTranslation();
  const listed = [...data.accounts.filter((a) => a.account_type === 'cash'), ...data.accounts.filter((a) => a.account_type === 'bank')];
  return (
    <div className="report-tab report-columns" data-testid="tab-balanceSheet">
      <TitledBox title={t('reports.currentAssets')}>
        <h4>{t('reports.cashAndBankDetail')}</h4>
        {listed.map((a, i) => (
          <MoneyLine key={i} label={shownName(a)} amount={a.current_balance} />
        ))}
        <MoneyLine label={t('reports.totalCash')} amount={data.cash_and_bank} strong />
        <Rule />
        <MoneyLine label={t('reports.customerReceivables')} amount={data.customer_receivables} />
        <Rule />
        <h4>{t('reports.inventoryAsset')}</h4>
        <MoneyLine label={t('reports.inventoryCurrentValue')} amount={data.inventory_value} />
        <Rule heavy />
        <MoneyLine label={t('reports.totalAssets')} amount={data.total_assets} strong big />
      </TitledBox>
      <TitledBox title={t('reports.currentLiabilities')}>
        <MoneyLine label={t('reports.supplierPayablesDetail')} amount={data.supplier_payables} />
        <Rule heavy />
        <MoneyLine label={t('reports.totalLiabilities')} amount={data.total_liabilities} strong />
      </TitledBox>
      <TitledBox title={t('reports.ownerEquity')}>
        <p className="report-note">{t('reports.netEquityFormula')}</p>
        <MoneyLine label={t('reports.netEquity')} amount={data.net_equity} strong big accent={signAccent(data.net_equity)} />
        <Rule />
        <p className="report-note">{t('reports.balanceSheetDisclaimer')}</p>
      </TitledBox>
    </div>
  );
}

type AgingRow = SupplierAgingReport['rows'][number];
type CreditRow = CustomerCreditReport['rows'][number];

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
