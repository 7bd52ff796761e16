// The application: router, sign-in state and remote configuration around the start-up decision
// (loading, first-run wizard or the routes).
import { useEffect, useMemo, useState } from 'react';
import { BrowserRouter } from 'react-router';

import { OnboardingWizard } from '../features/onboarding/OnboardingWizard';
import { checkOnboarding } from '../lib/api';
import { initI18n } from '../lib/i18n';
import { resolveDbTenant } from '../lib/scope';
import { AuthProvider, useAuth } from '../lib/auth';
import { useBackgroundWork } from './backgroundWork';
import { RemoteConfigProvider } from '../lib/remoteConfig';
import { AppRoutes } from './routes';
import { SyncErrorContext } from '../lib/syncError';
import { FIXED } from '../lib/fixedTexts';

initI18n();

export function LoadingScreen() {
  return (
    <main className="loading-screen">
      <p className="loading-text">{FIXED.loading}</p>
    </main>
  );
}

function Main() {
  const [ready, setReady] = useState(false);
  const [completed, setCompleted] = useState(true);
  const [syncError, setSyncError] = useState(false);
  const { isAuthenticated, user, token, verifying } = useAuth();

  useBackgroundWork(isAuthenticated && !!user && !!token && !verifying, token, setSyncError);

  useEffect(() => {
    let live = true;
    resolveDbTenant()
      .then(() => checkOnboarding())
      .then(
        (r) => live && setCompleted(r?.completed !== false),
        () => undefined, // a failing check shows the routes: problems surface on the sign-in screen
      )
      .finally(() => live && setReady(true));
    return () => {
      live = false;
    };
  }, []);

  const syncValue = useMemo(() => ({ syncError, setSyncError }), [syncError]);

  if (!ready || verifying) return <LoadingScreen />;
  if (!completed) return <OnboardingWizard onComplete={() => setCompleted(true)} />;
  return (
    <SyncErrorContext.Provider value={syncValue}>
      <AppRoutes />
    </SyncErrorContext.Provider>
  );
}

export function App() {
  return (
    <BrowserRouter>
      <AuthProvider>
        <RemoteConfigProvider>
          <Main />
        </RemoteConfigProvider>
      </AuthProvider>
    </BrowserRouter>
  );
}
