import { useRef, useState, type CSSProperties } from 'react';

import { readScaled } from '../lib/money';
import { controlClassName, Field } from './Field';
import './controls.css';

export interface DecimalInputProps {
  value: number;
  onChange: (value: number) => void;
  min?: number;
  max?: number;
  step?: number;
  placeholder?: string;
  className?: string;
  style?: CSSProperties;
  label?: string;
  autoFocus?: boolean;
  disabled?: boolean;
  error?: string;
  id?: string;
  name?: string;
}

// While typing: a sign, digits (Western or Arabic-Indic), one decimal separator (".", "," or "٫") and
// no more decimals than the field's step has.
const TYPED = /^-?[\d٠-٩]*(?:[.,٫]([\d٠-٩]*))?$/;

function typable(text: string, decimals: number): boolean {
  const m = TYPED.exec(text);
  return m !== null && (m[1] ?? '').length <= decimals && (decimals > 0 || !/[.,٫]/.test(text));
}

export function decimalsOf(step: number): number {
  if (step >= 1) return 0;
  const text = String(step);
  const dot = text.indexOf('.');
  return dot < 0 ? 2 : text.length - dot - 1;
}

export function displayForm(value: number, decimals: number): string {
  if (!value) return '';
  return decimals > 0 ? value.toFixed(decimals) : String(value);
}

// A text field for money and quantities. While typing only a signed decimal is accepted; the owner
// hears of the number once, when the field loses the focus, after clamping to min/max. Totals that
// depend on the field therefore do not jump on every keystroke. The text is read by its digits
// (lib/money.ts), so the number handed over is the nearest one to exactly what was typed.
export function DecimalInput({
  value,
  onChange,
  min = 0,
  max,
  step = 0.01,
  placeholder = '0',
  className,
  style,
  label,
  autoFocus,
  disabled,
  error,
  id,
  name,
}: DecimalInputProps) {
  const [editing, setEditing] = useState<string | null>(null);
  const ref = useRef<HTMLInputElement>(null);
  const decimals = decimalsOf(step);
  const inputId = id ?? name;

  return (
    <Field label={label} htmlFor={inputId} error={error}>
      <input
        ref={ref}
        id={inputId}
        name={name}
        type="text"
        inputMode="decimal"
        aria-invalid={error ? true : undefined}
        className={controlClassName(error, className, 'tabular-nums')}
        style={style}
        placeholder={placeholder}
        autoFocus={autoFocus}
        disabled={disabled}
        value={editing ?? displayForm(value, decimals)}
        onFocus={() => {
          setEditing(displayForm(value, decimals));
          // Only while it still has the focus: select() focuses the field, and a late timer would
          // pull the focus back from the next field, whose typing would then land here.
          setTimeout(() => {
            if (ref.current && document.activeElement === ref.current) ref.current.select();
          }, 0);
        }}
        onChange={(e) => {
          if (typable(e.target.value, decimals)) setEditing(e.target.value);
        }}
        onBlur={(e) => {
          // The field's own text, not the state of the last render: a blur that comes before React
          // has drawn the last keystroke must not commit the value from before it.
          const typed = readScaled(e.currentTarget.value, decimals);
          let n = typed.ok && typed.value !== null ? typed.value / 10 ** decimals : 0;
          if (n < min) n = min;
          if (max !== undefined && n > max) n = max;
          setEditing(null);
          onChange(n);
        }}
      />
    </Field>
  );
}
