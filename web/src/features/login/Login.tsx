import { useEffect, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';

import { useAuth } from '../../lib/auth';
import { Button } from '../../components/Button';
import { Input } from '../../components/Input';
import { isSignedIn } from '../../lib/authStorage';
import { signInErrorText } from './signInError';
import './login.css';

// The sign-in screen. Nothing typed is trimmed. A back-end refusal arrives as a plain string and is
// shown as it is: the back end already says only "wrong credentials" for a wrong name or password,
// and its other answers (a held-back name, a locked database) must not read as a wrong password.
// A page opened without the bridge's key is told so in words.
export function Login() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const auth = useAuth();
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const signedIn = isSignedIn(auth);

  useEffect(() => {
    if (signedIn) navigate('/dashboard', { replace: true });
  }, [signedIn, navigate]);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setError('');
    setBusy(true);
    try {
      await auth.login(username, password);
      navigate('/dashboard', { replace: true });
    } catch (rejection) {
      setError(signInErrorText(rejection, t));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="login-page">
      <div className="login-card">
        <img src="/kav-logo.svg" alt="" className="login-logo" />
        <h1 className="login-heading">KAV Vavarazi</h1>
        <p className="login-subtitle">{t('app.title')}</p>
        <form onSubmit={submit} className="login-form">
          <Input
            name="username"
            label={t('auth.username')}
            autoComplete="username"
            autoFocus
            required
            value={username}
            onChange={(e) => setUsername(e.target.value)}
          />
          <Input
            name="password"
            type="password"
            label={t('auth.password')}
            autoComplete="current-password"
            required
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
          {error && (
            <div className="login-error" role="alert">
              {error}
            </div>
          )}
          <Button type="submit" size="lg" className="login-submit" loading={busy}>
            {busy ? t('common.loading') : t('auth.loginButton')}
          </Button>
        </form>
      </div>
    </div>
  );
}
