// The warehouse screen: five tabs over the current branch's stock.
import { ArrowLeftRight, ArrowUpDown, Boxes, PackageX, TriangleExclamationPoint, Warehouse as WarehouseIcon } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { ScreenHeader } from '../../components/ScreenHeader';
import { TabbedScreen, type ScreenTab } from '../../components/TabbedScreen';
import { InventoryTab } from './InventoryTab';
import { MovementsTab } from './MovementsTab';
import { ReorderTab } from './ReorderTab';
import { SupplierReturnsTab } from './SupplierReturnsTab';
import { TransferTab } from './TransferTab';
import './warehouse.css';

const TABS: ScreenTab<object>[] = [
  { key: 'movements', label: 'warehouse.tabs.movements', icon: ArrowUpDown, Tab: MovementsTab },
  { key: 'inventory', label: 'warehouse.tabs.inventory', icon: Boxes, Tab: InventoryTab },
  { key: 'transfer', label: 'warehouse.tabs.transfer', icon: ArrowLeftRight, Tab: TransferTab },
  { key: 'returns', label: 'warehouse.tabs.supplierReturns', icon: PackageX, Tab: SupplierReturnsTab },
  { key: 'reorder', label: 'warehouse.tabs.reorder', icon: TriangleExclamationPoint, Tab: ReorderTab },
];

export function Warehouse() {
  const { t } = useTranslation();
  return (
    <TabbedScreen
      header={<ScreenHeader icon={<WarehouseIcon size={22} />} title={t('warehouse.title')} subtitle={t('warehouse.subtitle')} />}
      tabs={TABS}
      tabProps={{}}
    />
  );
}
