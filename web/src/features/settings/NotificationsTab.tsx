// The notification settings tab: one row per type with its switch and, where the type has a unit,
// its threshold. A typed threshold is sent at every keystroke; the stored number is shown as it is
// (a large-expense threshold too: it is not money in minor units here).
import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';

import { DataTable, type Column } from '../../components/DataTable';
import { ListState } from '../../components/ListState';
import { useToast } from '../../components/Toast';
import { getNotificationSettings, updateNotificationSetting } from '../../lib/api';
import { thresholdEntry } from './settingsModel';
import { useEditableList } from './useEditableList';
import type { NotificationSetting } from '../../lib/commands.gen';

export function NotificationsTab() {
  const { t } = useTranslation();
  const { toast, showToast, showError } = useToast();
  const { rows, setRows, loading } = useEditableList(getNotificationSettings, showError);

  const patch = useCallback(
    (type: string, change: Partial<NotificationSetting>) => setRows((list) => list.map((r) => (r.notification_type === type ? { ...r, ...change } : r))),
    [setRows],
  );

  const toggle = (row: NotificationSetting) => {
    const is_enabled = !row.is_enabled;
    updateNotificationSetting({ notification_type: row.notification_type, is_enabled, threshold_value: row.threshold_value }).then(() => {
      patch(row.notification_type, { is_enabled });
      showToast(t('settings.notificationSettings.saveSuccess'));
    }, showError);
  };

  const setThreshold = (row: NotificationSetting, text: string) => {
    const { kept, sent } = thresholdEntry(text);
    // The field shows the typed number at once, so the next keystroke builds on it; a refusal puts
    // back the number held before, unless another keystroke has replaced it since.
    const before = row.threshold_value;
    patch(row.notification_type, { threshold_value: kept });
    updateNotificationSetting({ notification_type: row.notification_type, is_enabled: row.is_enabled, threshold_value: sent }).catch((e: unknown) => {
      setRows((list) => list.map((r) => (r.notification_type === row.notification_type && r.threshold_value === kept ? { ...r, threshold_value: before } : r)));
      showError(e);
    });
  };

  const name = (row: NotificationSetting) => t(`settings.notificationSettings.types.${row.notification_type}`);
  const columns: Column<NotificationSetting>[] = [
    { key: 'type', header: t('settings.notificationSettings.type'), cell: name },
    {
      key: 'enabled',
      header: t('settings.notificationSettings.enabled'),
      cell: (row) => <input type="checkbox" aria-label={name(row)} checked={row.is_enabled} onChange={() => toggle(row)} />,
    },
    {
      key: 'threshold',
      header: t('settings.notificationSettings.threshold'),
      cell: (row) => {
        const unit = t(`settings.notificationSettings.thresholdUnits.${row.notification_type}`, { defaultValue: '' });
        return unit ? (
          <span className="set-threshold">
            <input
              type="number"
              className="app-input field-input"
              aria-label={`${name(row)} — ${t('settings.notificationSettings.threshold')}`}
              value={row.threshold_value ?? ''}
              onChange={(e) => setThreshold(row, e.target.value)}
            />
            <span>{unit}</span>
          </span>
        ) : (
          '—'
        );
      },
    },
  ];

  return (
    <div className="app-card set-card">
      <h2 className="set-card-title">{t('settings.notificationSettings.title')}</h2>
      <p className="set-muted">{t('settings.notificationSettings.description')}</p>
      <ListState loading={loading} empty={rows.length === 0} className="set-state">
        <DataTable
          testId="notification-settings"
          rows={rows}
          rowKey={(row) => row.id}
          rowAttributes={(row) => ({ 'data-type': row.notification_type })}
          columns={columns}
        />
      </ListState>
      {toast}
    </div>
  );
}
