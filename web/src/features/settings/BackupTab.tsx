// The backup tab: make a local or a server backup, follow the last ones and the outbox sender, and
// restore a backup only after its preview has been seen. Every change is the back end's; the tab
// shows what the commands answer, and server texts (errors, names) as plain text.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { useAuth } from '../../lib/auth';
import { Button } from '../../components/Button';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { DataTable, type Column } from '../../components/DataTable';
import { StatusBadge } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import {
  createBackup,
  deleteCloudBackup,
  getAutoBackupStatus,
  getBackupHistory,
  getCloudBackups,
  getCloudConfig,
  getCloudSyncStatus,
  restoreFromCloud,
  restoreFromLocal,
  uploadBackupToCloud,
} from '../../lib/api';
import { errorText } from '../../lib/errors';
import { FIXED } from '../../lib/fixedTexts';
import { useSaving } from '../../lib/useSaving';
import {
  autoBackupLook,
  confirmCall,
  formatSize,
  formatStamp,
  HISTORY_BADGES,
  HISTORY_LIMIT,
  isConnected,
  lastCompleted,
  previewCall,
  type BackupRow,
  type CloudTarget,
  type HeldPreview,
  type Preview,
  type PreviewSource,
  type RestoreCall,
  type ServerBackup,
  type SyncStatus,
} from './backupModel';

function runRestore(call: RestoreCall): Promise<Preview> {
  return call.command === 'restore_from_local'
    ? restoreFromLocal(call.backupId, call.confirm)
    : restoreFromCloud(call.remoteId, call.confirm, call.stagedFilePath ?? undefined);
}

export function BackupTab() {
  const { t } = useTranslation();
  const { user } = useAuth();
  const { toast, showToast, showError } = useToast();
  const [history, setHistory] = useState<BackupRow[]>([]);
  const [config, setConfig] = useState<CloudTarget | null>(null);
  const [syncStatus, setSyncStatus] = useState<SyncStatus | null>(null);
  const [autoStatus, setAutoStatus] = useState<BackupRow | null>(null);
  const [serverList, setServerList] = useState<ServerBackup[]>([]);
  const [loading, setLoading] = useState(true);
  const [held, setHeld] = useState<HeldPreview | null>(null);
  const [restoringId, setRestoringId] = useState<string | null>(null);
  const [deletingId, setDeletingId] = useState<string | null>(null);
  const [askDelete, setAskDelete] = useState<string | null>(null);
  const { saving: creating, run: runCreate } = useSaving((e) => showToast(`${t('settings.backup.failMsg')}: ${errorText(e)}`, 'danger'));
  const { saving: uploading, run: runUpload } = useSaving((e) => showToast(`${t('settings.backup.syncFail')}: ${errorText(e)}`, 'danger'));
  const live = useRef(true);
  // Only the answer to the latest preview asked for is kept: an older one arriving late must not
  // replace it, or confirm would restore a backup the user moved away from.
  const previewSeq = useRef(0);
  // The preview opens above the lists: bring it into view, the lists may be scrolled past it.
  const previewRef = useRef<HTMLElement>(null);
  useEffect(() => {
    if (held) previewRef.current?.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' });
  }, [held]);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    try {
      const [rows, target, status, auto] = await Promise.all([
        getBackupHistory(HISTORY_LIMIT),
        getCloudConfig(),
        // The outbox sender's status only feeds the monitor: without it the rest still works.
        getCloudSyncStatus().catch(() => null),
        getAutoBackupStatus().catch(() => null),
      ]);
      if (!live.current) return;
      setHistory(rows ?? []);
      setConfig(target);
      setSyncStatus(status ?? null);
      setAutoStatus(auto ?? null);
      const list = isConnected(target) ? await getCloudBackups().catch(() => []) : [];
      if (live.current) setServerList(list ?? []);
    } catch (e) {
      if (live.current) showError(e);
    } finally {
      if (live.current) setLoading(false);
    }
  }, [showError]);

  useEffect(() => {
    void load();
  }, [load]);

  const onCreate = async () => {
    if (!user) return;
    await runCreate(async () => {
      await createBackup(user.id);
      showToast(t('settings.backup.successMsg'));
      void load();
    });
  };

  const onUpload = async () => {
    if (!user) return;
    await runUpload(async () => {
      await uploadBackupToCloud(user.id);
      await load();
      showToast(t('settings.backup.syncSuccess'));
    });
  };

  const onPreview = async (source: PreviewSource, id: string) => {
    const seq = ++previewSeq.current;
    setRestoringId(id);
    try {
      const preview = await runRestore(previewCall(source, id));
      if (live.current && seq === previewSeq.current) setHeld({ source, preview });
    } catch (e) {
      showError(e);
    } finally {
      if (seq === previewSeq.current) setRestoringId(null);
    }
  };

  const onConfirmRestore = async () => {
    if (!held) return;
    const id = held.preview.remote_id;
    setRestoringId(id);
    try {
      await runRestore(confirmCall(held));
      showToast(t('settings.backup.restoreSuccess'));
      setHeld(null);
      void load();
    } catch (e) {
      showError(e);
    } finally {
      setRestoringId(null);
    }
  };

  const onDelete = async (remoteId: string) => {
    setAskDelete(null);
    setDeletingId(remoteId);
    try {
      await deleteCloudBackup(remoteId);
      setServerList((list) => list.filter((b) => b.remote_id !== remoteId));
      showToast(t('settings.backup.deleteSuccess'));
    } catch (e) {
      showError(e);
    } finally {
      setDeletingId(null);
    }
  };

  if (loading) return <p className="set-state">{t('common.loading')}</p>;

  const connected = isConnected(config);
  const last = lastCompleted(history);
  const auto = autoStatus ? autoBackupLook(autoStatus.sync_status) : null;
  const restoreButton = (source: PreviewSource, id: string) => (
    <Button variant="ghost" size="sm" onClick={() => void onPreview(source, id)} disabled={restoringId === id}>
      {restoringId === id ? t('common.loading') : t('settings.backup.restore')}
    </Button>
  );

  const serverColumns: Column<ServerBackup>[] = [
    { key: 'date', header: t('settings.backup.date'), cell: (b) => <Ltr>{formatStamp(b.created_at)}</Ltr> },
    { key: 'size', header: t('settings.backup.size'), cell: (b) => <Ltr>{formatSize(b.file_size)}</Ltr> },
  ];
  const historyColumns: Column<BackupRow>[] = [
    { key: 'date', header: t('settings.backup.date'), cell: (r) => <Ltr>{formatStamp(r.started_at)}</Ltr> },
    {
      key: 'status',
      header: t('settings.backup.status'),
      cell: (r) => <StatusBadge variant={HISTORY_BADGES[r.status] ?? 'neutral'}>{t(`settings.backup.${r.status}`, { defaultValue: r.status })}</StatusBadge>,
    },
    { key: 'size', header: t('settings.backup.size'), cell: (r) => <Ltr>{formatSize(r.file_size)}</Ltr> },
  ];

  return (
    <div className="set-stack bk-tab" data-testid="backup-tab">
      {last ? (
        <p className="bk-line bk-line-ok" data-testid="backup-last">
          <span className="bk-dot" aria-hidden="true" />
          {/* Some of these texts are Arabic in every language: each keeps its own direction. */}
          <span dir="auto">{t('settings.backup.lastBackup')}:</span>
          <Ltr>{formatStamp(last.completed_at)}</Ltr>
          <span className="bk-line-end">
            <Ltr>{formatSize(last.file_size)}</Ltr>
          </span>
        </p>
      ) : (
        <p className="bk-line bk-line-warn" data-testid="backup-last">
          <span className="bk-dot" aria-hidden="true" />
          <span dir="auto">{t('settings.backup.noBackupYet')}</span>
        </p>
      )}

      {autoStatus && auto && (
        <p className={`bk-line bk-line-${auto.tone}`} data-testid="backup-auto">
          <span dir="auto">{FIXED.autoBackupLast}</span>
          <Ltr>{formatStamp(autoStatus.started_at)}</Ltr>
          {auto.badge && (
            <span className="bk-line-end">
              <StatusBadge variant={auto.tone === 'danger' ? 'danger' : auto.tone === 'primary' ? 'info' : 'neutral'}>
                {auto.badge === 'uploaded' ? FIXED.autoBackupUploaded : t(`settings.backup.${auto.badge}`)}
              </StatusBadge>
            </span>
          )}
        </p>
      )}

      <div className="bk-panels">
        <section className="app-card set-card" data-testid="backup-local">
          <h2 className="set-card-title">{t('settings.backup.localTab')}</h2>
          <p className="set-muted">{t('settings.backup.localDescription')}</p>
          <Button className="bk-wide" onClick={() => void onCreate()} disabled={creating}>
            {creating ? t('settings.backup.creating') : t('settings.backup.createBackup')}
          </Button>
        </section>
        <section className="app-card set-card" data-testid="backup-cloud">
          <div className="set-card-head">
            <h2 className="set-card-title">{t('settings.backup.cloudTab')}</h2>
            <span className={connected ? 'bk-pill bk-pill-on' : 'bk-pill bk-pill-off'} data-testid="cloud-pill">
              {connected ? t('settings.backup.cloudConnected') : t('settings.backup.cloudDisconnected')}
            </span>
          </div>
          <p className="set-muted">{t('settings.backup.cloudDescription')}</p>
          <Button className="bk-wide" onClick={() => void onUpload()} disabled={uploading || !connected}>
            {uploading ? t('settings.backup.syncing') : t('settings.backup.cloudBackupBtn')}
          </Button>
        </section>
      </div>

      {connected && syncStatus && (
        <section className="app-card set-card" data-testid="sync-monitor">
          <div className="set-card-head">
            <h2 className="set-card-title">{t('settings.backup.syncMonitorTitle')}</h2>
            <span className="set-muted">{t('settings.backup.autoSyncNote')}</span>
          </div>
          <div className="bk-boxes">
            <div className="set-box">
              <div className="set-muted">{t('settings.backup.lastSyncedStatus')}</div>
              <div className="set-strong">
                <Ltr>{formatStamp(syncStatus.last_synced_at)}</Ltr>
              </div>
            </div>
            <div className="set-box">
              <div className="set-muted">{t('settings.backup.pendingEvents')}</div>
              <div className="set-strong tabular-nums">{syncStatus.pending_count ?? 0}</div>
            </div>
            <div className="set-box">
              <div className="set-muted">{t('settings.backup.failedEvents')}</div>
              <div className={(syncStatus.failed_count ?? 0) > 0 ? 'set-strong tabular-nums set-danger-text' : 'set-strong tabular-nums'}>
                {syncStatus.failed_count ?? 0}
              </div>
            </div>
          </div>
          {syncStatus.last_error && (
            <p className="set-box set-box-danger set-text" dir="auto">
              {syncStatus.last_error}
            </p>
          )}
        </section>
      )}

      {held && (
        <section ref={previewRef} className="app-card set-card bk-verify" data-testid="restore-preview">
          <h2 className="set-card-title">{t('settings.backup.verificationTitle')}</h2>
          <p className="set-box bk-warning">{t('settings.backup.restoreWarning')}</p>
          <dl className="bk-facts">
            <Fact label={t('settings.backup.size')} value={formatSize(held.preview.file_size)} />
            <Fact label={t('settings.backup.date')} value={formatStamp(held.preview.modified_at)} />
            <Fact label={t('settings.backup.productsCount')} value={held.preview.products_count} />
            <Fact label={t('settings.backup.customersCount')} value={held.preview.customers_count} />
            <Fact label={t('settings.backup.suppliersCount')} value={held.preview.suppliers_count} />
            <Fact label={t('settings.backup.salesCount')} value={held.preview.sales_count} />
            <Fact label={t('settings.backup.purchasesCount')} value={held.preview.purchases_count} />
          </dl>
          <div className="set-actions">
            <Button variant="secondary" onClick={() => setHeld(null)}>
              {t('common.cancel')}
            </Button>
            <Button variant="danger" onClick={() => void onConfirmRestore()} disabled={restoringId === held.preview.remote_id}>
              {restoringId === held.preview.remote_id ? t('common.loading') : t('settings.backup.confirmRestore')}
            </Button>
          </div>
        </section>
      )}

      {connected && serverList.length > 0 && (
        <section className="app-card set-card">
          <h2 className="set-card-title">{t('settings.backup.cloudList')}</h2>
          <DataTable
            columns={serverColumns}
            rows={serverList}
            rowKey={(b) => b.remote_id}
            rowAttributes={(b) => ({ 'data-remote-id': b.remote_id })}
            testId="cloud-backups"
            actions={{
              header: t('settings.backup.actions'),
              render: (b) => (
                <>
                  {restoreButton('cloud', b.remote_id)}
                  <Button variant="danger" size="sm" onClick={() => setAskDelete(b.remote_id)} disabled={deletingId === b.remote_id}>
                    {deletingId === b.remote_id ? t('common.loading') : t('settings.backup.delete')}
                  </Button>
                </>
              ),
            }}
          />
        </section>
      )}

      <section className="app-card set-card">
        <h2 className="set-card-title">{t('settings.backup.history')}</h2>
        {history.length === 0 ? (
          <p className="set-muted">{t('settings.backup.noBackups')}</p>
        ) : (
          <DataTable
            columns={historyColumns}
            rows={history}
            rowKey={(r) => r.id}
            rowAttributes={(r) => ({ 'data-backup-id': r.id })}
            testId="backup-history"
            actions={{ header: t('settings.backup.actions'), render: (r) => (r.status === 'completed' ? restoreButton('local', r.id) : null) }}
          />
        )}
      </section>

      <ConfirmDialog
        open={askDelete !== null}
        variant="danger"
        title={t('settings.backup.deleteTitle')}
        message={t('settings.backup.deleteConfirm')}
        confirmLabel={t('settings.backup.delete')}
        onConfirm={() => askDelete !== null && void onDelete(askDelete)}
        onCancel={() => setAskDelete(null)}
      />
      {toast}
    </div>
  );
}

// Times and sizes read left to right inside Arabic text ("5.0 MB", not "MB 5.0").
function Ltr({ children }: { children: string | number }) {
  return (
    <bdi dir="ltr" className="bk-ltr tabular-nums">
      {children}
    </bdi>
  );
}

function Fact({ label, value }: { label: string; value: string | number }) {
  return (
    <div className="bk-fact">
      <dt>{label}:</dt>
      <dd>
        <Ltr>{value}</Ltr>
      </dd>
    </div>
  );
}
