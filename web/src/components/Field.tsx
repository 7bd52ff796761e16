import type { ReactNode } from 'react';

import './controls.css';

export interface FieldProps {
  label?: string;
  // The id of the control the label names.
  htmlFor?: string;
  error?: string;
  helperText?: string;
  children: ReactNode;
}

// The classes of a labelled control: the shared field look, the control's own classes, then the
// error mark and the caller's class.
export function controlClassName(error: string | undefined, className: string | undefined, ...own: (string | false | undefined)[]): string {
  return ['app-input', 'field-input', ...own, error && 'app-input-error', className].filter(Boolean).join(' ');
}

// The label above a control and the one line under it; an error takes the place of the hint.
export function Field({ label, htmlFor, error, helperText, children }: FieldProps) {
  return (
    <div className="field">
      {label && (
        <label className="field-label" htmlFor={htmlFor}>
          {label}
        </label>
      )}
      {children}
      {error ? <span className="field-error">{error}</span> : helperText ? <span className="field-helper">{helperText}</span> : null}
    </div>
  );
}
