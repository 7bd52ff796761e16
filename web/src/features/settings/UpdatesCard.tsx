// Application updates: ask the release feed, show what it offers, and install. An install that
// succeeds restarts the program and never answers, so the button spins until then; any answer that
// does arrive means nothing was installed, and its message is shown.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { errorText } from '../../lib/errors';
import { checkForUpdate, installUpdate } from '../../lib/api';
import type { UpdateCheckResult } from '../../lib/commands.gen';
import { useSaving } from '../../lib/useSaving';

export function UpdatesCard() {
  const { t } = useTranslation();
  const [result, setResult] = useState<UpdateCheckResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const fail = (e: unknown) => setError(errorText(e, t('common.error')));
  const { saving: checking, run: runCheck } = useSaving(fail);
  const { saving: installing, run: runInstall } = useSaving(fail);

  const check = () => {
    setError(null);
    setResult(null);
    void runCheck(async () => setResult(await checkForUpdate()));
  };

  const install = () => {
    setError(null);
    void runInstall(async () => {
      const message = (await installUpdate())?.message;
      if (message) setError(message);
    });
  };

  return (
    <div className="app-card set-card" data-testid="updates-card">
      <h2 className="set-card-title">{t('settings.license.updates.title')}</h2>
      <p className="set-muted">{t('settings.license.updates.description')}</p>
      {error !== null ? (
        <div className="set-box set-box-danger set-text" role="alert">
          {error}
        </div>
      ) : (
        result && (
          <div className={result.configured && result.available ? 'set-box set-box-primary' : 'set-box'} data-testid="update-result">
            {!result.configured ? (
              t('settings.license.updates.notConfigured')
            ) : result.available ? (
              <>
                <strong>{t('settings.license.updates.available', { version: result.version })}</strong>
                {result.notes && (
                  <p className="set-text" data-testid="update-notes">
                    {result.notes}
                  </p>
                )}
              </>
            ) : (
              t('settings.license.updates.upToDate', { version: result.current_version })
            )}
          </div>
        )
      )}
      <div className="set-actions">
        <Button variant="secondary" onClick={check} loading={checking} disabled={installing}>
          {checking ? t('settings.license.updates.checking') : t('settings.license.updates.checkButton')}
        </Button>
        {result?.configured && result.available && (
          <Button onClick={install} loading={installing} disabled={checking}>
            {installing ? t('settings.license.updates.installing') : t('settings.license.updates.installButton')}
          </Button>
        )}
      </div>
    </div>
  );
}
