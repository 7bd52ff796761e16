import { forwardRef, type InputHTMLAttributes, type ReactNode } from 'react';

import { controlClassName, Field } from './Field';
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
  return (
    <Field label={label} htmlFor={inputId} error={error} helperText={helperText}>
      <div className="field-control">
        {icon && <span className={`field-icon field-icon-${iconPosition}`}>{icon}</span>}
        <input
          ref={ref}
          id={inputId}
          name={name}
          {...rest}
          className={controlClassName(error, className, icon ? `has-icon-${iconPosition}` : undefined)}
          aria-invalid={error ? true : undefined}
        />
      </div>
    </Field>
  );
});
Input.displayName = 'Input';
