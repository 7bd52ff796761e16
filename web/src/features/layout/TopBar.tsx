import { LogOut } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { useAuth } from '../../lib/auth';
import { shownPersonName } from '../../lib/format';
import { NotificationBell } from './NotificationBell';
import { VavaraziSwitcher } from './VavaraziSwitcher';

export function TopBar() {
  const { t } = useTranslation();
  const { user, logout } = useAuth();
  return (
    <header className="topbar">
      <div className="topbar-start">
        <NotificationBell />
        <span className="topbar-user">{user ? shownPersonName(user) : ''}</span>
        <button type="button" className="topbar-logout" onClick={logout}>
          <LogOut size={16} aria-hidden="true" />
          {t('auth.logout')}
        </button>
      </div>
      <div className="topbar-end">
        <img src="/kav-logo.svg" alt="" width={32} height={32} />
        <span className="topbar-product">KAV Vavarazi</span>
        <VavaraziSwitcher />
      </div>
    </header>
  );
}
