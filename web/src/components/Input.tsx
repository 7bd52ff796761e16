import { forwardRef, type InputHTMLAttributes, type ReactNode } from 'react';

import { Field } from './Field';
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
    <Field label={label} htmlFor={inputId} error={error} helperText={helperText}>
      <div className="field-control">
        {icon && <span className={`field-icon field-icon-${iconPosition}`}>{icon}</span>}
        <input ref={ref} id={inputId} name={name} {...rest} className={classes.join(' ')} aria-invalid={error ? true : undefined} />
      </div>
    </Field>
  );
});
Input.displayName = 'Input';
