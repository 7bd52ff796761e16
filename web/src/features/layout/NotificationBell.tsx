import { useCallback, useEffect, useState } from 'react';
import { Ban, Bell, Calendar, CircleArrowUp, Clock, DollarSign, Package, TriangleExclamationPoint, X, type LucideIcon } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';

import { checkPendingUpdate, dismissSystemAlert, getSystemAlerts, installUpdate, undismissAllSystemAlerts } from '../../lib/api';
import { errorText } from '../../lib/errors';
import { relativeTime } from '../../lib/format';
import { currentBranchId } from '../../lib/scope';
import { useOutsidePress } from '../../lib/useOutsidePress';
import { alertText, groupAlerts, referencePath, viewLabelKey, type SystemAlert } from './alerts';

export const ALERTS_REFRESH_MS = 300_000;
export const BELL_UPDATE_CHECK_MS = 86_400_000;

const TYPE_ICONS: Record<string, [LucideIcon, string]> = {
  low_stock: [Package, 'var(--color-status-warning)'],
  out_of_stock: [TriangleExclamationPoint, 'var(--color-status-danger)'],
  expiring_soon: [Clock, 'var(--color-status-warning)'],
  expired: [Ban, 'var(--color-status-danger)'],
  overdue_payables: [DollarSign, 'var(--color-status-warning)'],
  supplier_overdue: [Calendar, 'var(--color-status-warning)'],
  update_available: [CircleArrowUp, 'var(--color-primary-600)'],
};

export function NotificationBell() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [alerts, setAlerts] = useState<SystemAlert[]>([]);
  // The last load's failure: shown in the panel, never mistaken for an empty list.
  const [loadError, setLoadError] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  const [opened, setOpened] = useState<Set<string>>(() => new Set());
  const [installing, setInstalling] = useState(false);
  const root = useOutsidePress<HTMLDivElement>(open, () => setOpen(false));

  // A failure keeps the last list and says so in the panel.
  const load = useCallback(() => {
    getSystemAlerts(currentBranchId()).then(
      (list) => {
        setAlerts(Array.isArray(list) ? list : []);
        setLoadError(null);
      },
      (e: unknown) => setLoadError(errorText(e, t('common.error'))),
    );
  }, [t]);

  useEffect(() => {
    load();
    const id = setInterval(load, ALERTS_REFRESH_MS);
    return () => clearInterval(id);
  }, [load]);

  useEffect(() => {
    const check = () => {
      checkPendingUpdate().then(load, () => undefined);
    };
    check();
    const id = setInterval(check, BELL_UPDATE_CHECK_MS);
    return () => clearInterval(id);
  }, [load]);

  const dismiss = (type: string) => {
    dismissSystemAlert(type).then(load, () => undefined);
  };
  const undismissAll = () => {
    undismissAllSystemAlerts().then(load, () => undefined);
  };
  const install = () => {
    setInstalling(true);
    installUpdate()
      .catch(() => undefined)
      .finally(() => setInstalling(false));
  };
  const openRow = (a: SystemAlert) => {
    setOpened((s) => new Set(s).add(a.id));
    const path = referencePath(a.reference_type);
    if (path) {
      setOpen(false);
      navigate(path);
    }
  };

  const rtl = typeof document !== 'undefined' && document.documentElement.dir === 'rtl';
  const anyError = alerts.some((a) => a.severity === 'error');

  return (
    <div className="bell" ref={root}>
      <button type="button" className="bell-button" aria-label={t('notifications.title')} onClick={() => setOpen((o) => !o)}>
        <Bell size={20} aria-hidden="true" />
        {alerts.length > 0 && <span className={`bell-badge ${anyError ? 'error' : 'warning'}`}>{alerts.length}</span>}
      </button>
      {open && (
        <div className="bell-panel app-card" role="dialog">
          <div className="bell-head">
            <strong>{t('notifications.title')}</strong>
            <div className="bell-head-actions">
              {alerts.length > 0 && (
                <button type="button" onClick={undismissAll}>
                  {t('notifications.dismissAll')}
                </button>
              )}
              <button type="button" onClick={load}>
                {t('notifications.refresh')}
              </button>
            </div>
          </div>
          <div className="bell-body">
            {loadError !== null && (
              <div className="bell-error" role="alert" data-testid="bell-error">
                <p>{loadError}</p>
                <button type="button" onClick={load}>
                  {t('notifications.refresh')}
                </button>
              </div>
            )}
            {alerts.length === 0
              ? loadError === null && (
                  <div className="bell-empty">
                    <span>✅</span>
                    <p>{t('notifications.allClear')}</p>
                  </div>
                )
              : groupAlerts(alerts, rtl).map((g) => (
                  <div key={g.key} className="bell-group">
                    {g.heading && <h4 className="bell-group-heading">{g.heading}</h4>}
                    {g.alerts.map((a) => {
                      const [Icon, colour] = TYPE_ICONS[a.notification_type] ?? [Bell, 'var(--color-ink-muted)'];
                      const linked = !!a.reference_type;
                      return (
                        <div
                          key={a.id}
                          className={`bell-row severity-${a.severity}${linked ? ' linked' : ''}`}
                          style={{ opacity: opened.has(a.id) ? 0.6 : 1 }}
                          data-type={a.notification_type}
                        >
                          <Icon size={18} color={colour} aria-hidden="true" />
                          <span className="bell-dot" aria-hidden="true" />
                          <div className="bell-row-text" onClick={() => openRow(a)}>
                            <div className="bell-row-title">{alertText(a, rtl).title}</div>
                            <div className="bell-row-message">{alertText(a, rtl).message}</div>
                            <div className="bell-row-time">{relativeTime(a.created_at, t)}</div>
                          </div>
                          {a.notification_type === 'update_available' ? (
                            <button type="button" className="bell-row-action" disabled={installing} onClick={install}>
                              {installing ? t('notifications.installing') : t('notifications.installUpdate')}
                            </button>
                          ) : (
                            linked && (
                              <button type="button" className="bell-row-action" onClick={() => openRow(a)}>
                                {t(viewLabelKey(a.notification_type))}
                              </button>
                            )
                          )}
                          <button
                            type="button"
                            className="bell-row-dismiss"
                            title={t('notifications.dismiss')}
                            aria-label={t('notifications.dismiss')}
                            onClick={() => dismiss(a.notification_type)}
                          >
                            <X size={14} />
                          </button>
                        </div>
                      );
                    })}
                  </div>
                ))}
          </div>
          <div className="bell-foot">{t('notifications.autoRefresh')}</div>
        </div>
      )}
    </div>
  );
}
