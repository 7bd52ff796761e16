import { useEffect, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { ArrowLeft, Check, LoaderCircle } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { Input } from '../../components/Input';
import { Select } from '../../components/Select';
import { completeOnboarding } from '../../lib/api';
import type { PullResult } from '../../lib/commands.gen';
import { errorText } from '../../lib/errors';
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
  const { t } = useTranslation();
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
  const control = ({ name, label, options, placeholder, placeholderKey, ...attrs }: WizardField, place: number) =>
    options ? (
      <Select key={place} name={name} label={label} options={options} value={fields[name]} onChange={set(name)} />
    ) : (
      <Input
        key={place}
        name={name}
        label={label}
        {...attrs}
        placeholder={placeholderKey ? t(placeholderKey) : placeholder}
        value={fields[name]}
        onChange={set(name)}
      />
    );
  const rows = (list: WizardRow[]) => list.map((row, place) => (row.length === 1 ? control(row[0], place) : <Row key={place}>{row.map(control)}</Row>));

  const subtitle = mode === 'none' ? 'اختر كيف تريد البدء' : mode === 'restore' ? 'استعادة بيانات صيدليتك الموجودة' : 'أكمل الإعداد الأولي لبدء الاستخدام';

  const submitStep1 = (e: FormEvent) => {
    e.preventDefault();
    setError('');
    const failure = checkStep1(fields);
    if (failure) setError(failure);
    else setStep(2);
  };

  const submitStep2 = async (e: FormEvent) => {
    e.preventDefault();
    setError('');
    const failure = checkStep2(fields);
    if (failure) {
      setError(failure);
      return;
    }
    setSaving(true);
    try {
      await completeOnboarding(buildPayload(fields));
      setStep('done');
    } catch (rejection) {
      setError(errorText(rejection, 'حدث خطأ'));
    } finally {
      setSaving(false);
    }
  };

  const submitRestore = async (e: FormEvent) => {
    e.preventDefault();
    if (server.trim() === '') {
      setError('رابط الخادم مطلوب');
      return;
    }
    if (syncToken.trim() === '') {
      setError('رمز التزامن مطلوب');
      return;
    }
    setError('');
    setPhase('progress');
    try {
      setResult(await restorePharmacy(server, syncToken));
      setPhase('done');
    } catch (rejection) {
      setError(remoteFailureText(errorText(rejection, 'فشل الاستعادة'), t));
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
          <h2>هل لديك حساب KAV Vavarazi بالفعل؟</h2>
          <p className="wizard-muted">اختر الخيار المناسب لحالتك</p>
          <div className="wizard-choices">
            <button type="button" className="wizard-choice" onClick={() => setMode('create')}>
              <strong>صيدلية جديدة</strong>
              <span>لم تستخدم KAV من قبل — ابدأ من الصفر بدون بيانات سابقة</span>
            </button>
            <button type="button" className="wizard-choice" onClick={() => setMode('restore')}>
              <strong>استعادة صيدلية موجودة</strong>
              <span>لديك حساب KAV وتريد نقل بياناتك إلى جهاز جديد أو فرع آخر</span>
            </button>
          </div>
        </div>
      );
    }

    if (mode === 'create') {
      const indicator = <StepIndicator labels={['معلومات الصيدلية', 'حساب المدير', 'اكتمل']} current={step === 'done' ? 2 : step - 1} />;
      if (step === 'done') {
        return (
          <div className="wizard-card app-card wizard-done">
            {indicator}
            <div className="wizard-check animate-check-burst">✓</div>
            <h2>تم الإعداد بنجاح!</h2>
            <p className="wizard-muted">تم إعداد صيدليتك، ويمكنك الآن تسجيل الدخول باسم المستخدم وكلمة المرور اللذين أدخلتهما.</p>
            <dl className="wizard-summary">
              <dt>الصيدلية:</dt>
              <dd>{fields.vavaraziName.trim()}</dd>
              <dt>اسم المستخدم:</dt>
              <dd>{fields.username.trim()}</dd>
              <dt>البريد الإلكتروني:</dt>
              <dd>{fields.email.trim()}</dd>
            </dl>
            <Button size="lg" onClick={onComplete}>
              الذهاب إلى تسجيل الدخول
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
              {step === 1 ? 'رجوع' : 'السابق'}
            </Button>
            <Button type="submit" disabled={saving}>
              {saving ? 'جاري الحفظ...' : step === 1 ? 'التالي' : 'حفظ والمتابعة'}
              {!saving && <ArrowLeft size={16} />}
            </Button>
          </div>
        </>
      );
      if (step === 1) {
        return (
          <form className="wizard-card app-card" onSubmit={submitStep1}>
            {indicator}
            <h2>معلومات الصيدلية والفرع</h2>
            <p className="wizard-muted">أدخل البيانات الأساسية للصيدلية والفرع الرئيسي</p>
            {rows(PHARMACY_ROWS)}
            <h3 className="wizard-section">الفرع الرئيسي</h3>
            {rows(BRANCH_ROWS)}
            {nav}
          </form>
        );
      }
      // The browser's own e-mail check would hide ours; checkStep2 covers every field of this step.
      return (
        <form className="wizard-card app-card" onSubmit={submitStep2} noValidate>
          {indicator}
          <h2>إعداد حساب المدير</h2>
          <p className="wizard-muted">بيانات الدخول — نفس كلمة المرور تعمل على التطبيق والبوابة الإلكترونية</p>
          {rows(ADMIN_ROWS)}
          {nav}
        </form>
      );
    }

    const indicator = <StepIndicator labels={['بيانات الحساب', 'استعادة البيانات', 'اكتمل']} current={phase === 'form' ? 0 : phase === 'progress' ? 1 : 2} />;
    if (phase === 'progress') {
      return (
        <div className="wizard-card app-card wizard-done">
          {indicator}
          <LoaderCircle size={40} className="wizard-spin" />
          <h2>جاري الاستعادة</h2>
          <p>جاري استعادة بيانات الصيدلية من السحابة...</p>
          <p className="wizard-muted">قد تستغرق هذه العملية دقيقة أو دقيقتين حسب حجم البيانات. لا تغلق التطبيق.</p>
        </div>
      );
    }
    if (phase === 'done') {
      const rows = Object.entries(result?.tables ?? {}).filter(([, n]) => Number(n) > 0);
      return (
        <div className="wizard-card app-card wizard-done">
          {indicator}
          <div className="wizard-check animate-check-burst">✓</div>
          <h2>تمت الاستعادة بنجاح!</h2>
          <p className="wizard-muted">تم استرجاع بيانات صيدليتك. يمكنك الآن تسجيل الدخول.</p>
          <dl className="wizard-summary">
            {rows.map(([name, n]) => (
              <div key={name} className="wizard-summary-row">
                <dt>{name}</dt>
                <dd>{Number(n).toLocaleString() + ' سجل'}</dd>
              </div>
            ))}
            <div className="wizard-summary-row total">
              <dt>الإجمالي</dt>
              <dd>{Number(result?.total_rows ?? 0).toLocaleString() + ' سجل'}</dd>
            </div>
          </dl>
          <Button size="lg" onClick={onComplete}>
            الذهاب إلى تسجيل الدخول
          </Button>
        </div>
      );
    }
    return (
      <form className="wizard-card app-card" onSubmit={submitRestore}>
        {indicator}
        <h2>استعادة صيدلية موجودة</h2>
        <p className="wizard-muted">أدخل بيانات حسابك لاستعادة جميع بيانات صيدليتك على هذا الجهاز</p>
        <Input name="server" label="رابط الخادم" dir="ltr" value={server} onChange={(e) => (setServer(e.target.value), setError(''))} />
        <Input name="syncToken" label="رمز التزامن" dir="ltr" value={syncToken} onChange={(e) => (setSyncToken(e.target.value), setError(''))} />
        <ErrorBox text={error} />
        <div className="wizard-nav">
          <Button type="button" variant="secondary" onClick={back(() => setMode('none'))}>
            <ArrowLeft size={16} className="wizard-back-arrow" />
            رجوع
          </Button>
          <Button type="submit">
            استعادة البيانات
            <ArrowLeft size={16} />
          </Button>
        </div>
      </form>
    );
  };

  return (
    <div className="wizard" dir="rtl">
      <div className="wizard-column">
        <div className="wizard-badge">KAV</div>
        <h1>مرحباً بك في KAV Vavarazi</h1>
        <p className="wizard-muted">{subtitle}</p>
        {body()}
      </div>
    </div>
  );
}
