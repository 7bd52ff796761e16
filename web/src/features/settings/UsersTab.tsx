// The users tab: the pharmacy's users in a table, and the add/edit form.
import { Pencil } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { IconAction } from '../../components/Button';
import { DataTable, type Column } from '../../components/DataTable';
import { ListState } from '../../components/ListState';
import { ActiveBadge } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import type { UserListEntry } from '../../lib/commands.gen';
import { shownName, shownPersonName } from '../../lib/format';
import type { UserLists } from './settingsModel';
import { UserFormDialog } from './UserFormDialog';

export interface UsersTabProps {
  lists: UserLists;
  loading: boolean;
  form: { user: UserListEntry | null } | null;
  onOpenForm: (form: { user: UserListEntry | null } | null) => void;
  onSaved: () => void;
}

export function UsersTab({ lists, loading, form, onOpenForm, onSaved }: UsersTabProps) {
  const { t } = useTranslation();
  const { toast, showToast, showError } = useToast();

  const columns: Column<UserListEntry>[] = [
    { key: 'name', header: t('settings.fullName'), className: 'set-strong', cell: (u) => shownPersonName(u) },
    { key: 'username', header: t('settings.username'), cell: (u) => u.username },
    { key: 'role', header: t('settings.role'), cell: (u) => (u.role ? shownName(u.role) : '') },
    { key: 'branch', header: t('settings.branch'), cell: (u) => (u.branch ? shownName(u.branch) : '') },
    {
      key: 'status',
      header: t('settings.status'),
      cell: (u) => <ActiveBadge active={u.is_active} activeText={t('settings.active')} inactiveText={t('settings.inactive')} />,
    },
  ];

  return (
    <div className="app-card set-card">
      <ListState loading={loading} empty={lists.users.length === 0} className="set-state">
        <DataTable
          columns={columns}
          rows={lists.users}
          rowKey={(u) => u.id}
          rowAttributes={(u) => ({ 'data-user': u.username })}
          actions={{
            header: t('settings.actions'),
            render: (u) => (
              <IconAction label={t('settings.editUser')} onClick={() => onOpenForm({ user: u })}>
                <Pencil size={16} aria-hidden="true" />
              </IconAction>
            ),
          }}
        />
      </ListState>
      {form && (
        <UserFormDialog
          user={form.user}
          roles={lists.roles}
          branches={lists.branches}
          onClose={() => onOpenForm(null)}
          onSaved={() => {
            onOpenForm(null);
            showToast(t('settings.savedSuccess'));
            onSaved();
          }}
          showError={showError}
        />
      )}
      {toast}
    </div>
  );
}
