// Profit and loss over a period, with the current position beside it.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { ListState } from '../../components/ListState';
import { StatCard } from '../../components/StatCard';
import { getBalanceSheetSummary, getProfitLossReport } from '../../lib/api';
import type { BalanceSheetSummary, ProfitLossReport } from '../../lib/commands.gen';
import { defaultReportPeriod } from '../../lib/format';
import { formatMoney } from '../../lib/money';
import { currentBranchId } from '../../lib/scope';
import { useLatestLoad, type LoadFailure } from '../../lib/useLatestLoad';
import { percentText } from './reportsModel';
import { noData, MoneyLine, PeriodBar, Rule, signAccent, StatRow, TitledBox } from './widgets';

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
  // A money figure of the period; a profit is coloured by its sign.
  const figure = (label: string, value: number, note: string, signed = false, testId?: string) => (
    <StatCard variant="report" label={label} value={formatMoney(value)} tone={signed ? signAccent(value) : undefined} note={note} testId={testId} />
  );
  return (
    <div className="report-tab" data-testid="tab-profitLoss">
      {bar}
      <StatRow>
        {figure(t('reports.netSales'), pl.net_sales, t('common.currency'))}
        {figure(t('reports.grossProfit'), pl.gross_profit, percentText(pl.gross_margin), true)}
        {figure(t('reports.netProfit'), pl.net_profit, percentText(pl.net_margin), true, 'pl-net')}
        {figure(t('reports.expenses'), pl.total_expenses, t('common.currency'))}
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
