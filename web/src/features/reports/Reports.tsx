// The reports screen: eight tabs; a tab's failure shows as a toast.
import { useCallback, useMemo } from 'react';
import { AlertTriangle, BarChart3, Boxes, CalendarClock, FileText, Landmark, Receipt, TrendingUp, Users } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { ScreenHeader } from '../../components/ScreenHeader';
import { TabbedScreen, type ScreenTab } from '../../components/TabbedScreen';
import { useToast } from '../../components/Toast';
import { errorText } from '../../lib/errors';
import { BalanceSheetTab } from './BalanceSheetTab';
import { CustomerCreditTab } from './CustomerCreditTab';
import { ProfitLossTab } from './ProfitLossTab';
import { SalesTab } from './SalesTab';
import { ExpiryTab, InventoryTab } from './StockTabs';
import { SupplierAgingTab } from './SupplierAgingTab';
import { TaxTab } from './TaxTab';
import type { LoadFailure } from '../../lib/useLatestLoad';
import './reports.css';

const TABS: ScreenTab<{ onError: LoadFailure }>[] = [
  { key: 'sales', label: 'reports.sales', icon: TrendingUp, Tab: SalesTab },
  { key: 'inventory', label: 'reports.inventory', icon: Boxes, Tab: InventoryTab },
  { key: 'expiry', label: 'reports.expiry', icon: CalendarClock, Tab: ExpiryTab },
  { key: 'profitLoss', label: 'reports.profitLoss', icon: Receipt, Tab: ProfitLossTab },
  { key: 'supplierAging', label: 'reports.supplierAging', icon: AlertTriangle, Tab: SupplierAgingTab },
  { key: 'customerCredit', label: 'reports.customerCredit', icon: Users, Tab: CustomerCreditTab },
  { key: 'balanceSheet', label: 'reports.balanceSheetTab', icon: Landmark, Tab: BalanceSheetTab },
  { key: 'taxReport', label: 'reports.taxReport', icon: FileText, Tab: TaxTab },
];

export function Reports() {
  const { t } = useTranslation();
  const { toast, showToast } = useToast();
  const onError = useCallback<LoadFailure>((e) => showToast(errorText(e), 'danger'), [showToast]);
  const tabProps = useMemo(() => ({ onError }), [onError]);
  return (
    <TabbedScreen
      header={
        <>
          {toast}
          <ScreenHeader
            icon={<BarChart3 size={22} />}
            title={t('reports.title')}
            subtitle={[t('reports.sales'), t('reports.inventory'), t('reports.balanceSheetTab')].join(t('common.listSeparator'))}
          />
        </>
      }
      tabs={TABS}
      tabProps={tabProps}
    />
  );
}
