// The settings screen: a bar of tabs over the selected tab. Every tab reads its data when it is
// shown and forgets it when another is chosen. The users tab's three lists are read by the frame,
// because its header button and the form need them as soon as the screen opens.
import { useCallback, useEffect, useState } from 'react';
import { Plus, Settings as SettingsIcon } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useLocation } from 'react-router';

import { Button } from '../../components/Button';
import { choiceClass } from '../../components/ChoiceButtons';
import { ScreenHeader } from '../../components/ScreenHeader';
import { useToast } from '../../components/Toast';
import { getBranches, getRoles, getUsers } from '../../lib/api';
import type { UserListEntry } from '../../lib/commands.gen';
import { BackupTab } from './BackupTab';
import { BranchesTab } from './BranchesTab';
import { CloudSyncTab } from './CloudSyncTab';
import { GeneralTab } from './GeneralTab';
import { NotificationsTab } from './NotificationsTab';
import { requestedTab, TAB_LABELS, TABS, type TabKey, type UserLists } from './settingsModel';
import { UnitsTab } from './UnitsTab';
import { UsersTab } from './UsersTab';
import './settings.css';

export function Settings() {
  const { t } = useTranslation();
  const location = useLocation();
  const { toast, showError } = useToast();
  const [tab, setTab] = useState<TabKey>(() => requestedTab(location.state) ?? 'users');
  const [lists, setLists] = useState<UserLists>({ users: [], roles: [], branches: [] });
  const [loading, setLoading] = useState(true);
  const [formOpen, setFormOpen] = useState<{ user: UserListEntry | null } | null>(null);

  // A screen that navigates here with {tab} while the screen is shown still moves to that tab.
  useEffect(() => {
    const asked = requestedTab(location.state);
    if (asked) setTab(asked);
  }, [location.state]);

  const loadLists = useCallback(() => {
    setLoading(true);
    return Promise.all([getUsers(), getRoles(), getBranches()]).then(
      ([users, roles, branches]) => {
        setLists({ users: users ?? [], roles: roles ?? [], branches: branches ?? [] });
        setLoading(false);
      },
      (e: unknown) => {
        console.error('Settings loadData failed:', e);
        showError(e);
        setLoading(false);
      },
    );
  }, [showError]);

  useEffect(() => {
    void loadLists();
  }, [loadLists]);

  return (
    <div className="set-screen">
      <ScreenHeader icon={<SettingsIcon size={22} aria-hidden="true" />} title={t('settings.title')} subtitle={t(TAB_LABELS[tab])}>
        {tab === 'users' && (
          <Button onClick={() => setFormOpen({ user: null })}>
            <Plus size={16} aria-hidden="true" />
            {t('settings.addUser')}
          </Button>
        )}
      </ScreenHeader>

      <nav className="set-tabs" role="tablist" aria-label={t('settings.title')}>
        {TABS.map((key) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={tab === key}
            data-tab={key}
            className={choiceClass('set-pill', tab === key)}
            onClick={() => setTab(key)}
          >
            {t(TAB_LABELS[key])}
          </button>
        ))}
      </nav>

      <section className="set-body" role="tabpanel" data-tab-panel={tab}>
        {tab === 'general' && <GeneralTab />}
        {tab === 'users' && <UsersTab lists={lists} loading={loading} form={formOpen} onOpenForm={setFormOpen} onSaved={() => void loadLists()} />}
        {tab === 'branches' && <BranchesTab />}
        {tab === 'notifications' && <NotificationsTab />}
        {tab === 'backup' && <BackupTab />}
        {tab === 'cloud_sync' && <CloudSyncTab />}
        {tab === 'units' && <UnitsTab />}
      </section>
      {toast}
    </div>
  );
}
