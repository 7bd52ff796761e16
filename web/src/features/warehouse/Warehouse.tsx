// The warehouse screen: five tabs over the current branch's stock. Only the open tab is mounted,
// so opening a tab loads its data afresh.
import { useState, type ComponentType } from 'react';
import { ArrowLeftRight, ArrowUpDown, Boxes, PackageX, TriangleExclamationPoint, Warehouse as WarehouseIcon } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { ScreenHeader } from '../../components/ScreenHeader';
import { InventoryTab } from './InventoryTab';
import { MovementsTab } from './MovementsTab';
import { ReorderTab } from './ReorderTab';
import { SupplierReturnsTab } from './SupplierReturnsTab';
import { TransferTab } from './TransferTab';
import './warehouse.css';

const TABS: { key: string; label: string; icon: ComponentType<{ size?: number }>; Tab: ComponentType }[] = [
  { key: 'movements', label: 'warehouse.tabs.movements', icon: ArrowUpDown, Tab: MovementsTab },
  { key: 'inventory', label: 'warehouse.tabs.inventory', icon: Boxes, Tab: InventoryTab },
  { key: 'transfer', label: 'warehouse.tabs.transfer', icon: ArrowLeftRight, Tab: TransferTab },
  { key: 'returns', label: 'warehouse.tabs.supplierReturns', icon: PackageX, Tab: SupplierReturnsTab },
  { key: 'reorder', label: 'warehouse.tabs.reorder', icon: TriangleExclamationPoint, Tab: ReorderTab },
];

export function Warehouse() {
  const { t } = useTranslation();
  const [open, setOpen] = useState('movements');
  const Tab = TABS.find((x) => x.key === open)!.Tab;
  return (
    <div className="wh-screen">
      <ScreenHeader icon={<WarehouseIcon size={22} />} title={t('warehouse.title')} subtitle={t('warehouse.subtitle')}>
        {null}
      </ScreenHeader>
      <nav className="wh-tabs" role="tablist">
        {TABS.map(({ key, label, icon: Icon }) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={open === key}
            className={open === key ? 'wh-tab active' : 'wh-tab'}
            onClick={() => setOpen(key)}
            data-tab={key}
          >
            <Icon size={16} />
            {t(label)}
          </button>
        ))}
      </nav>
      <Tab key={open} />
    </div>
  );
}
