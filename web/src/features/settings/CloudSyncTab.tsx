// The cloud-sync tab: the owner server's address and the pharmacy's token, a reachability test, a
// push of every table now, and how recent the automatic sync is. Its texts are fixed Arabic.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Eye, EyeOff } from 'lucide-react';

import { Button } from '../../components/Button';
import { Field } from '../../components/Field';
import { Input } from '../../components/Input';
import { useToast } from '../../components/Toast';
import { getCloudSyncStatus, getSyncConfig, saveSyncConfig, syncAllTablesNow } from '../../lib/api';
import type { CloudSyncStatus } from '../../lib/commands.gen';
import { errorText } from '../../lib/errors';
import { remoteFailureText } from '../../lib/remoteFailure';
import { CLOUD_SYNC_TEXTS as TX, FIXED } from '../../lib/fixedTexts';
import { hasServer, healthUrl, isPlaceholderEndpoint, isSuccessMessage, relativeTime, syncHealth, syncRefusalText, upsertedTotal } from './cloudSyncModel';

type TestResult = 'idle' | 'ok' | 'fail';

// A plain GET from the page, no token: the server answers /health to anyone (with CORS headers).
async function serverAnswers(endpoint: string): Promise<boolean> {
  const url = healthUrl(endpoint);
  if (!url) return false;
  try {
    const res = await fetch(url);
    return res.ok;
  } catch {
    return false;
  }
}

export function CloudSyncTab() {
  const { t } = useTranslation();
  const { toast, showToast, showError } = useToast();
  const [endpoint, setEndpoint] = useState('');
  const [token, setToken] = useState('');
  const [showToken, setShowToken] = useState(false);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [testing, setTesting] = useState(false);
  const [syncing, setSyncing] = useState(false);
  const [test, setTest] = useState<TestResult>('idle');
  const [status, setStatus] = useState<CloudSyncStatus | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  // Whether a real owner server is stored (read at opening, set by a save), not what is typed.
  const [serverSet, setServerSet] = useState(false);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    // Each answer fills its own part: a failure only reaches the console.
    const config = getSyncConfig().then(
      (c) => {
        if (!live.current) return;
        // The built-in placeholder is no address to edit: the field starts empty with its example.
        setEndpoint(isPlaceholderEndpoint(c.endpoint) ? '' : c.endpoint);
        setToken(c.token);
        setServerSet(hasServer(c.endpoint));
      },
      (e: unknown) => console.error('get_sync_config failed:', e),
    );
    const sent = getCloudSyncStatus().then(
      (s) => live.current && setStatus(s),
      (e: unknown) => console.error('get_cloud_sync_status failed:', e),
    );
    void Promise.all([config, sent]).then(() => live.current && setLoading(false));
    return () => {
      live.current = false;
    };
  }, []);

  const blank = endpoint.trim() === '';

  const onTest = async () => {
    if (blank) return;
    setTesting(true);
    setTest('idle');
    const ok = await serverAnswers(endpoint);
    if (!live.current) return;
    setTest(ok ? 'ok' : 'fail');
    setTesting(false);
  };

  const onSave = async () => {
    setSaving(true);
    try {
      await saveSyncConfig({ endpoint: endpoint.trim(), token: token.trim() });
      if (live.current) setServerSet(hasServer(endpoint));
      showToast(TX.saved);
    } catch (e) {
      showError(e);
    } finally {
      if (live.current) setSaving(false);
    }
  };

  const onSyncNow = async () => {
    setSyncing(true);
    setMessage(null);
    try {
      const results = await syncAllTablesNow(null);
      if (!live.current) return;
      setMessage(TX.synced(upsertedTotal(results)));
      const fresh = await getCloudSyncStatus().catch((e: unknown) => {
        console.error('get_cloud_sync_status failed:', e);
        return null;
      });
      if (live.current && fresh) setStatus(fresh);
    } catch (e) {
      if (live.current) setMessage(TX.syncFailed(remoteFailureText(syncRefusalText(errorText(e)), t)));
    } finally {
      if (live.current) setSyncing(false);
    }
  };

  if (loading) {
    return (
      <div className="app-card set-card" data-testid="cloud-sync-tab">
        <p className="set-state set-muted">{FIXED.loading}</p>
      </div>
    );
  }

  const now = Date.now();
  const health = syncHealth(status, now, serverSet);
  const EyeIcon = showToken ? EyeOff : Eye;

  return (
    <div className="set-stack" dir="rtl" data-testid="cloud-sync-tab">
      <section className="app-card set-card" data-testid="sync-settings">
        <h2 className="set-card-title">{TX.settingsTitle}</h2>
        <Input
          id="sync-endpoint"
          label={TX.endpointLabel}
          dir="ltr"
          value={endpoint}
          placeholder={TX.endpointPlaceholder}
          onChange={(e) => setEndpoint(e.target.value)}
          autoComplete="off"
          spellCheck={false}
        />
        <Field label={TX.tokenLabel} htmlFor="sync-token">
          <div className="field-control sy-token" dir="ltr">
            <input
              id="sync-token"
              className="app-input field-input has-icon-end"
              type={showToken ? 'text' : 'password'}
              value={token}
              placeholder={TX.tokenPlaceholder}
              onChange={(e) => setToken(e.target.value)}
              autoComplete="off"
              spellCheck={false}
            />
            <button
              type="button"
              className="sy-eye"
              tabIndex={-1}
              aria-label={showToken ? TX.hideToken : TX.showToken}
              title={showToken ? TX.hideToken : TX.showToken}
              aria-pressed={showToken}
              onClick={() => setShowToken((v) => !v)}
            >
              <EyeIcon size={18} aria-hidden="true" />
            </button>
          </div>
        </Field>
        {test !== 'idle' && (
          <p className={test === 'ok' ? 'sy-line sy-ok' : 'sy-line sy-fail'} data-testid="sync-test-result" data-result={test}>
            {test === 'ok' ? TX.testOk : TX.testFail}
          </p>
        )}
        <div className="set-actions">
          <Button variant="secondary" onClick={() => void onTest()} disabled={testing || blank}>
            {testing ? TX.testing : TX.test}
          </Button>
          <Button onClick={() => void onSave()} disabled={saving}>
            {saving ? TX.saving : TX.save}
          </Button>
        </div>
      </section>

      <section className="app-card set-card" data-testid="sync-now-card">
        <h2 className="set-card-title">{TX.instantTitle}</h2>
        <p className="set-muted">{TX.instantLine}</p>
        <div>
          <Button onClick={() => void onSyncNow()} disabled={syncing}>
            {syncing ? TX.syncing : TX.syncNow}
          </Button>
        </div>
        {message !== null && (
          <p className={isSuccessMessage(message) ? 'sy-line sy-ok' : 'sy-line sy-fail'} data-testid="sync-message">
            {message}
          </p>
        )}
      </section>

      {!serverSet && (
        <p className="set-box set-box-primary" data-testid="sync-no-server">
          {TX.noServer}
        </p>
      )}
      {status && (
        <section className={`app-card set-card sy-status sy-tone-${health.tone}`} data-testid="sync-status" data-tone={health.tone}>
          <p className="sy-health">
            <span className="sy-dot" aria-hidden="true" />
            <span data-testid="sync-health">{health.label}</span>
          </p>
          <dl className="sy-box">
            <div className="sy-row">
              <dt>{TX.lastSync}</dt>
              <dd data-testid="sync-last">{relativeTime(status.last_synced_at, now)}</dd>
            </div>
            {status.last_auto_run_at && (
              <div className="sy-row">
                <dt>{TX.lastAutoRun}</dt>
                <dd>{relativeTime(status.last_auto_run_at, now)}</dd>
              </div>
            )}
            <div className="sy-row">
              <dt>{TX.lastRun}</dt>
              <dd>{TX.lastRunValue(status.last_run_synced, status.last_run_failed)}</dd>
            </div>
            {status.pending_count > 0 && (
              <div className="sy-row sy-pending" data-testid="sync-pending">
                <dt>{TX.pending}</dt>
                <dd>{TX.pendingValue(status.pending_count)}</dd>
              </div>
            )}
          </dl>
          {status.last_error && (
            <p className="set-box set-box-danger sy-error" data-testid="sync-last-error">
              {TX.lastError(remoteFailureText(syncRefusalText(status.last_error), t))}
            </p>
          )}
          <p className="set-muted">{TX.autoNote}</p>
        </section>
      )}

      <section className="set-box set-box-primary sy-guide" data-testid="sync-guide">
        <strong>{TX.guideTitle}</strong>
        {TX.guideLines.map((line) => (
          <p key={line}>{line}</p>
        ))}
      </section>
      {toast}
    </div>
  );
}
