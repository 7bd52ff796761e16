// Pieces the purchase screens share: the head of the invoice screens and the fields of a payment.
import { DayInput } from '../../components/DayInput';
import type { ReactNode } from 'react';
import { ArrowRight } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';

import { Button } from '../../components/Button';
import { methodLabel } from './purchasesModel';

// The top card of the draft form and the detail screen: back to the list, then the screen's own
// title and commands.
export function PurchaseHead({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  return (
    <div className="app-card pur-card pur-head">
      <Button variant="icon" className="pur-back" aria-label={t('common.back')} title={t('common.back')} onClick={() => navigate('/purchases')}>
        <ArrowRight size={18} aria-hidden="true" />
      </Button>
      {children}
    </div>
  );
}

// A day picked under its label.
export function DateField({ label, value, onChange }: { label: string; value: string; onChange: (day: string) => void }) {
  return (
    <label className="pur-field">
      {label}
      <DayInput className="app-input" value={value} onChange={(day) => onChange(day)} />
    </label>
  );
}

// The payment method that follows from the chosen account, shown read-only.
export function MethodField({ method }: { method: string | null | undefined }) {
  const { t } = useTranslation();
  return (
    <label className="pur-field">
      {t('purchases.payMethod')}
      <input className="app-input" readOnly value={t(methodLabel(method))} />
    </label>
  );
}
