// The balance sheet of the branch as it stands.
import { useTranslation } from 'react-i18next';

import { getBalanceSheetSummary } from '../../lib/api';
import type { BalanceSheetSummary } from '../../lib/commands.gen';
import { shownName } from '../../lib/format';
import { currentBranchId } from '../../lib/scope';
import { MoneyLine, reportTab, Rule, signAccent, TitledBox } from './widgets';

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
