import { forwardRef, type SelectHTMLAttributes } from 'react';

import { Field } from './Field';
import './controls.css';

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectProps extends SelectHTMLAttributes<HTMLSelectElement> {
  label?: string;
  error?: string;
  options: SelectOption[];
}

export const Select = forwardRef<HTMLSelectElement, SelectProps>(function Select({ label, error, options, className, id, name, ...rest }, ref) {
  const selectId = id ?? name;
  const classes = ['app-input', 'field-input'];
  if (error) classes.push('app-input-error');
  if (className) classes.push(className);
  return (
    <Field label={label} htmlFor={selectId} error={error}>
      <select ref={ref} id={selectId} name={name} {...rest} className={classes.join(' ')} aria-invalid={error ? true : undefined}>
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </Field>
  );
});
Select.displayName = 'Select';
