import { forwardRef, type InputHTMLAttributes, type ReactNode } from 'react';

import './controls.css';

export interface InputProps extends InputHTMLAttributes<HTMLInputElement> {
  label?: string;
  error?: string;
  helperText?: string;
  icon?: ReactNode;
  iconPosition?: 'start' | 'end';
}

export const Input = forwardRef<HTMLInputElement, InputProps>(function Input(
  { label, error, helperText, icon, iconPosition = 'start', className, id, name, ...rest },
  ref,
) {
  const inputId = id ?? name;
  const classes = ['app-input', 'field-input'];
  if (icon) classes.push(`has-icon-${iconPosition}`);
  if (error) classes.push('app-input-error');
  if (className) classes.push(className);
  return (
    <div className="field">
      {label && (
        <label className="field-label" htmlFor={inputId}>
          {label}
        </label>
      )}
      <div className="field-control">
        {icon && <span className={`field-icon field-icon-${iconPosition}`}>{icon}</span>}
        <input ref={ref} id={inputId} name={name} {...rest} className={classes.join(' ')} aria-invalid={error ? true : undefined} />
      </div>
      {error ? <span className="field-error">{error}</span> : helperText ? <span className="field-helper">{helperText}</span> : null}
    </div>
  );
});
Input.displayName = 'Input';
