import { forwardRef, type TextareaHTMLAttributes } from 'react';

import { controlClassName, Field } from './Field';
import './controls.css';

export interface TextAreaProps extends TextareaHTMLAttributes<HTMLTextAreaElement> {
  label?: string;
  error?: string;
}

// A labelled multi-line text box, styled and flagged as Input is.
export const TextArea = forwardRef<HTMLTextAreaElement, TextAreaProps>(function TextArea({ label, error, className, id, name, ...rest }, ref) {
  const areaId = id ?? name;
  return (
    <Field label={label} htmlFor={areaId} error={error}>
      <textarea ref={ref} id={areaId} name={name} {...rest} className={controlClassName(error, className)} aria-invalid={error ? true : undefined} />
    </Field>
  );
});
TextArea.displayName = 'TextArea';
