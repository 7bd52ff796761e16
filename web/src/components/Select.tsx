import { forwardRef, type SelectHTMLAttributes } from 'react';

import { controlClassName, Field } from './Field';
import './controls.css';

export interface SelectOption {
  value: string;
  label: string;
}

// The choices of a select, one <option> each; also for a bare <select> that its screen lays out
// itself (a filter bar, a table cell).
export function SelectOptions({ options }: { options: SelectOption[] }) {
  return options.map((o) => (
    <option key={o.value} value={o.value}>
      {o.label}
    </option>
  ));
}

export interface SelectProps extends SelectHTMLAttributes<HTMLSelectElement> {
  label?: string;
  error?: string;
  options: SelectOption[];
}

export const Select = forwardRef<HTMLSelectElement, SelectProps>(function Select({ label, error, options, className, id, name, ...rest }, ref) {
  const selectId = id ?? name;
  return (
    <Field label={label} htmlFor={selectId} error={error}>
      <select ref={ref} id={selectId} name={name} {...rest} className={controlClassName(error, className)} aria-invalid={error ? true : undefined}>
        <SelectOptions options={options} />
      </select>
    </Field>
  );
});
Select.displayName = 'Select';
