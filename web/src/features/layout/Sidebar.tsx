import {
  ChartColumn,
  FileText,
  Landmark,
  LayoutDashboard,
  Package,
  PanelLeftClose,
  PanelLeftOpen,
  Receipt,
  Settings,
  ShoppingBag,
  ShoppingCart,
  Warehouse,
  type LucideIcon,
} from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Link, useLocation } from 'react-router';

import { useAuth } from '../../lib/auth';
import { isActivePath, shownNavItems } from './navItems';

const ICONS: Record<string, LucideIcon> = {
  dashboard: LayoutDashboard,
  pos: ShoppingCart,
  sales: FileText,
  purchases: ShoppingBag,
  products: Package,
  warehouse: Warehouse,
  expenses: Receipt,
  accounts: Landmark,
  reports: ChartColumn,
  settings: Settings,
};

export function Sidebar({ collapsed, onToggle }: { collapsed: boolean; onToggle: () => void }) {
  const { t } = useTranslation();
  const { role, permissions } = useAuth();
  const { pathname } = useLocation();
  const Toggle = collapsed ? PanelLeftOpen : PanelLeftClose;

  return (
    <aside className={`sidebar${collapsed ? ' collapsed' : ''}`} data-collapsed={collapsed}>
      <div className="sidebar-head">
        <img src="/kav-logo-mark-reversed.svg" alt="" width={collapsed ? 36 : 44} height={collapsed ? 36 : 44} />
        {!collapsed && (
          <div className="sidebar-title">
            <strong>KAV Vavarazi</strong>
            <span>{t('app.title')}</span>
          </div>
        )}
        <button type="button" className="sidebar-toggle" onClick={onToggle} aria-label="toggle sidebar" aria-expanded={!collapsed}>
          <Toggle size={20} />
        </button>
      </div>
      <nav className="sidebar-nav">
        {shownNavItems(role?.name, permissions).map((item) => {
          const Icon = ICONS[item.key];
          const label = t(`nav.${item.key}`);
          const active = isActivePath(pathname, item.path);
          return (
            <div key={item.key}>
              {item.separatorBefore && <hr className="sidebar-separator" />}
              <Link
                to={item.path}
                className={`sidebar-item${active ? ' active' : ''}`}
                data-nav={item.key}
                title={collapsed ? label : undefined}
                aria-current={active ? 'page' : undefined}
              >
                <Icon size={20} aria-hidden="true" />
                {!collapsed && <span>{label}</span>}
              </Link>
            </div>
          );
        })}
      </nav>
    </aside>
  );
}
