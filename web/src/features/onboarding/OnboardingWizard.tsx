import { useEffect, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { ArrowLeft, Check, LoaderCircle } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { Input } from '../../components/Input';
import { Select } from '../../components/Select';
import { completeOnboarding } from '../../lib/api';
import type { PullResult } from '../../lib/commands.gen';
import { errorText } from '../../lib/errors';
import { switchLanguage } from '../../lib/i18n';
import { remoteFailureText } from '../../lib/remoteFailure';
import {
  ADMIN_ROWS,
  BRANCH_ROWS,
  buildPayload,
  checkStep1,
  checkStep2,
  EMPTY_FIELDS,
  PHARMACY_ROWS,
  type CreateFields,
  type WizardField,
  type WizardRow,
} from './onboardingForm';
import { restorePharmacy } from './restore';
import './onboarding.css';

// The restore form's server address is a setting of the build; it ships empty.
const DEFAULT_RESTORE_SERVER: string = import.meta.env.VITE_RESTORE_SERVER ?? '';

type Mode = 'none' | 'create' | 'restore';
type CreateStep = 1 | 2 | 'done';
type RestorePhase = 'form' | 'progress' | 'done';

function StepIndicator({ labels, current }: { labels: string[]; current: number }) {
  return (
    <ol className="wizard-steps">
      {labels.map((label, i) => (
        <li key={label} className={i < current ? 'done' : i === current ? 'current' : 'later'}>
          {i > 0 && <span className="wizard-step-line" />}
          <span className="wizard-step-circle">{i < current ? <Check size={14} /> : i + 1}</span>
          <span className="wizard-step-label">{label}</span>
        </li>
      ))}
    </ol>
  );
}

// A step's refusal, brought into view when it appears: on a short window the card scrolls.
function ErrorBox({ text }: { text: string }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (text) ref.current?.scrollIntoView?.({ block: 'nearest' });
  }, [text]);
  return text ? (
    <div ref={ref} className="wizard-error" role="alert">
      {text}
    </div>
  ) : null;
}

function Row({ children }: { children: ReactNode }) {
  return <div className="wizard-row">{children}</div>;
}

export function OnboardingWizard({ onComplete }: { onComplete: () => void }) {
  const { t, i18n } = useTranslation();
  const [mode, setMode] = useState<Mode>('none');
  const [step, setStep] = useState<CreateStep>(1);
  const [fields, setFields] = useState<CreateFields>(EMPTY_FIELDS);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const [phase, setPhase] = useState<RestorePhase>('form');
  const [server, setServer] = useState(DEFAULT_RESTORE_SERVER);
  const [syncToken, setSyncToken] = useState('');
  const [result, setResult] = useState<PullResult | null>(null);

  const set = (key: keyof CreateFields) => (e: { target: { value: string } }) => setFields((f) => ({ ...f, [key]: e.target.value }));

  // Keyed by place, not name: moving between the steps reuses the boxes in place, so the box that
  // had the focus when Enter was pressed keeps it.
  const control = ({ name, labelKey, options, placeholderKey, ...attrs }: WizardField, place: number) =>
    options ? (
      <Select
        key={place}
        name={name}
        label={t(labelKey)}
        options={options.map((o) => ({ value: o.value, label: t(o.labelKey) }))}
        value={fields[name]}
        onChange={set(name)}
      />
    ) : (
      <Input
        key={place}
        name={name}
        label={t(labelKey)}
        {...attrs}
        placeholder={placeholderKey ? t(placeholderKey) : undefined}
        value={fields[name]}
        onChange={set(name)}
      />
    );
  const rows = (list: WizardRow[]) => list.map((row, place) => (row.length === 1 ? control(row[0], place) : <Row key={place}>{row.map(control)}</Row>));

  const subtitle = mode === 'none' ? t('onboarding.subtitleChoose') : mode === 'restore' ? t('onboarding.subtitleRestore') : t('onboarding.subtitleCreate');

  const submitStep1 = (e: FormEvent) => {
    e.preventDefault();
    setError('');
    const failure = checkStep1(fields);
    if (failure) setError(t(failure));
    else setStep(2);
  };

  const submitStep2 = async (e: FormEvent) => {
    e.preventDefault();
    setError('');
    const failure = checkStep2(fields);
    if (failure) {
      setError(t(failure));
      return;
    }
    setSaving(true);
    try {
      await completeOnboarding(buildPayload(fields));
      setStep('done');
    } catch (rejection) {
      setError(errorText(rejection, t('onboarding.somethingFailed')));
    } finally {
      setSaving(false);
    }
  };

  const submitRestore = async (e: FormEvent) => {
    e.preventDefault();
    if (server.trim() === '') {
      setError(t('onboarding.serverRequired'));
      return;
    }
    if (syncToken.trim() === '') {
      setError(t('onboarding.tokenRequired'));
      return;
    }
    setError('');
    setPhase('progress');
    try {
      setResult(await restorePharmacy(server, syncToken));
      setPhase('done');
    } catch (rejection) {
      setError(remoteFailureText(errorText(rejection, t('onboarding.restoreFailed')), t));
      setPhase('form');
    }
  };

  const back = (to: () => void) => () => {
    setError('');
    to();
  };

  const body = () => {
    if (mode === 'none') {
      return (
        <div className="wizard-card app-card">
          <h2>{t('onboarding.step0Title')}</h2>
          <p className="wizard-muted">{t('onboarding.step0Subtitle')}</p>
          <div className="wizard-choices">
            <button type="button" className="wizard-choice" onClick={() => setMode('create')}>
              <strong>{t('onboarding.createNew')}</strong>
              <span>{t('onboarding.createNewDesc')}</span>
            </button>
            <button type="button" className="wizard-choice" onClick={() => setMode('restore')}>
              <strong>{t('onboarding.restoreTitle')}</strong>
              <span>{t('onboarding.restoreExistingDesc')}</span>
            </button>
          </div>
        </div>
      );
    }

    if (mode === 'create') {
      const indicator = (
        <StepIndicator labels={[t('onboarding.stepPharmacy'), t('onboarding.stepAdmin'), t('onboarding.stepDone')]} current={step === 'done' ? 2 : step - 1} />
      );
      if (step === 'done') {
        return (
          <div className="wizard-card app-card wizard-done">
            {indicator}
            <div className="wizard-check animate-check-burst">✓</div>
            <h2>{t('onboarding.setupDone')}</h2>
            <p className="wizard-muted">{t('onboarding.setupDoneDesc')}</p>
            <dl className="wizard-summary">
              <dt>{t('onboarding.summaryPharmacy')}</dt>
              <dd>{fields.vavaraziName.trim()}</dd>
              <dt>{t('onboarding.summaryUsername')}</dt>
              <dd>{fields.username.trim()}</dd>
              <dt>{t('onboarding.summaryEmail')}</dt>
              <dd>{fields.email.trim()}</dd>
            </dl>
            <Button size="lg" onClick={onComplete}>
              {t('onboarding.goToSignIn')}
            </Button>
          </div>
        );
      }
      const nav = (
        <>
          <ErrorBox text={error} />
          <div className="wizard-nav">
            <Button type="button" variant="secondary" disabled={saving} onClick={step === 1 ? back(() => setMode('none')) : back(() => setStep(1))}>
              <ArrowLeft size={16} className="wizard-back-arrow" />
              {step === 1 ? t('onboarding.back') : t('onboarding.previous')}
            </Button>
            <Button type="submit" disabled={saving}>
              {saving ? t('onboarding.saving') : step === 1 ? t('onboarding.next') : t('onboarding.saveAndContinue')}
              {!saving && <ArrowLeft size={16} />}
            </Button>
          </div>
        </>
      );
      if (step === 1) {
        return (
          <form className="wizard-card app-card" onSubmit={submitStep1}>
            {indicator}
            <h2>{t('onboarding.pharmacyTitle')}</h2>
            <p className="wizard-muted">{t('onboarding.pharmacyDesc')}</p>
            {rows(PHARMACY_ROWS)}
            <h3 className="wizard-section">{t('onboarding.mainBranch')}</h3>
            {rows(BRANCH_ROWS)}
            {nav}
          </form>
        );
      }
      // The browser's own e-mail check would hide ours; checkStep2 covers every field of this step.
      return (
        <form className="wizard-card app-card" onSubmit={submitStep2} noValidate>
          {indicator}
          <h2>{t('onboarding.adminTitle')}</h2>
          <p className="wizard-muted">{t('onboarding.adminDesc')}</p>
          {rows(ADMIN_ROWS)}
          {nav}
        </form>
      );
    }

    const indicator = (
      <StepIndicator
        labels={[t('onboarding.stepAccount'), t('onboarding.stepRestore'), t('onboarding.stepDone')]}
        current={phase === 'form' ? 0 : phase === 'progress' ? 1 : 2}
      />
    );
    if (phase === 'progress') {
      return (
        <div className="wizard-card app-card wizard-done">
          {indicator}
          <LoaderCircle size={40} className="wizard-spin" />
          <h2>{t('onboarding.restoring')}</h2>
          <p>{t('onboarding.restoringDesc')}</p>
          <p className="wizard-muted">{t('onboarding.restoringWait')}</p>
        </div>
      );
    }
    if (phase === 'done') {
      const rows = Object.entries(result?.tables ?? {}).filter(([, n]) => Number(n) > 0);
      return (
        <div className="wizard-card app-card wizard-done">
          {indicator}
          <div className="wizard-check animate-check-burst">✓</div>
          <h2>{t('onboarding.restoreDone')}</h2>
          <p className="wizard-muted">{t('onboarding.restoreDoneDesc')}</p>
          <dl className="wizard-summary">
            {rows.map(([name, n]) => (
              <div key={name} className="wizard-summary-row">
                <dt>{name}</dt>
                <dd>{t('onboarding.rows', { count: Number(n) })}</dd>
              </div>
            ))}
            <div className="wizard-summary-row total">
              <dt>{t('onboarding.total')}</dt>
              <dd>{t('onboarding.rows', { count: Number(result?.total_rows ?? 0) })}</dd>
            </div>
          </dl>
          <Button size="lg" onClick={onComplete}>
            {t('onboarding.goToSignIn')}
          </Button>
        </div>
      );
    }
    return (
      <form className="wizard-card app-card" onSubmit={submitRestore}>
        {indicator}
        <h2>{t('onboarding.restoreTitle')}</h2>
        <p className="wizard-muted">{t('onboarding.restoreDesc')}</p>
        <Input name="server" label={t('onboarding.serverLabel')} dir="ltr" value={server} onChange={(e) => (setServer(e.target.value), setError(''))} />
        <Input name="syncToken" label={t('onboarding.tokenLabel')} dir="ltr" value={syncToken} onChange={(e) => (setSyncToken(e.target.value), setError(''))} />
        <ErrorBox text={error} />
        <div className="wizard-nav">
          <Button type="button" variant="secondary" onClick={back(() => setMode('none'))}>
            <ArrowLeft size={16} className="wizard-back-arrow" />
            {t('onboarding.back')}
          </Button>
          <Button type="submit">
            {t('onboarding.stepRestore')}
            <ArrowLeft size={16} />
          </Button>
        </div>
      </form>
    );
  };

  return (
    <div className="wizard" dir={i18n.dir()}>
      <div className="wizard-column">
        {/* The first screen of a new install: the language is chosen here, before any setting exists. */}
        <div className="wizard-lang">
          <Button type="button" variant="secondary" size="sm" onClick={() => void switchLanguage(i18n.language === 'en' ? 'ar' : 'en')}>
            {i18n.language === 'en' ? 'العربية' : 'English'}
          </Button>
        </div>
        <div className="wizard-badge">KAV</div>
        <h1>{t('onboarding.welcome')}</h1>
        <p className="wizard-muted">{subtitle}</p>
        {body()}
      </div>
    </div>
  );
}
