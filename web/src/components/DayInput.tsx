// A day typed as day/month/year (the order every card shows), whatever order the browser's own
// date box would use for its locale. The calendar button opens the platform's picker where it has
// one. The value in and out is ISO yyyy-mm-dd, or '' for none.
import { forwardRef, useRef, useState, type InputHTMLAttributes } from 'react';
import { CalendarDays } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { parseDay, showDay } from '../lib/day';
import { controlClassName, Field } from './Field';
import './controls.css';

export interface DayInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange' | 'type'> {
  value: string;
  onChange: (day: string) => void;
}

export const DayInput = forwardRef<HTMLInputElement, DayInputProps>(function DayInput({ value, onChange, className, min, max, ...rest }, ref) {
  const { t } = useTranslation();
  const picker = useRef<HTMLInputElement>(null);
  // What is typed stays as typed while it is not a day yet; a new value from outside replaces it.
  const [typed, setTyped] = useState<{ text: string; for: string } | null>(null);
  const text = typed && typed.for === value ? typed.text : showDay(value);
  const invalid = typed !== null && typed.for === value && parseDay(typed.text) === null;
  return (
    // Left to right as a whole, so the box's padding and the button agree in both languages.
    <span className="day-input" dir="ltr">
      <input
        ref={ref}
        {...rest}
        type="text"
        inputMode="numeric"
        dir="ltr"
        // The Arabic hint is written year first: drawn right to left, it reads day/month/year from
        // the left, in the order the digits are typed.
        placeholder={t('common.dayPlaceholder')}
        className={className}
        value={text}
        aria-invalid={rest['aria-invalid'] ?? (invalid || undefined)}
        onChange={(e) => {
          const day = parseDay(e.target.value);
          const next = day === null ? value : day;
          setTyped({ text: e.target.value, for: next });
          if (day !== null && day !== value) onChange(day);
        }}
        onBlur={(e) => {
          setTyped(null);
          rest.onBlur?.(e);
        }}
      />
      <button
        type="button"
        className="day-input-calendar"
        tabIndex={-1}
        aria-label={t('common.pickDay')}
        title={t('common.pickDay')}
        onClick={() => {
          const p = picker.current;
          if (!p) return;
          try {
            p.showPicker();
          } catch {
            p.focus();
          }
        }}
      >
        <CalendarDays size={15} aria-hidden="true" />
      </button>
      <input
        ref={picker}
        type="date"
        className="day-input-native"
        tabIndex={-1}
        aria-hidden="true"
        min={min}
        max={max}
        value={value}
        onChange={(e) => {
          setTyped(null);
          onChange(e.target.value);
        }}
      />
    </span>
  );
});
DayInput.displayName = 'DayInput';

// A labelled day box, as Input is a labelled text box.
export function DayField({ label, id, ...rest }: DayInputProps & { label: string; id: string }) {
  return (
    <Field label={label} htmlFor={id}>
      <DayInput id={id} className={controlClassName(undefined, undefined)} {...rest} />
    </Field>
  );
}
