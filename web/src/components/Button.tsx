import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from 'react';

import './controls.css';

export type ButtonVariant = 'primary' | 'secondary' | 'danger' | 'ghost' | 'icon';
export type ButtonSize = 'sm' | 'md' | 'lg';

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  loading?: boolean;
}

// A loading button is disabled too, so a slow command cannot be sent twice.
export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = 'primary', size = 'md', loading = false, disabled, className, children, ...rest },
  ref,
) {
  const classes = ['btn', `btn-${variant}`];
  if (variant !== 'icon') classes.push(`btn-${size}`);
  if (loading) classes.push('btn-loading');
  if (className) classes.push(className);
  return (
    <button ref={ref} {...rest} className={classes.join(' ')} disabled={disabled || loading} aria-busy={loading || undefined}>
      {loading && <span className="btn-spinner" data-testid="button-spinner" aria-hidden="true" />}
      {children}
    </button>
  );
});
Button.displayName = 'Button';

// An icon-only button whose label is both its tooltip and its accessible name.
export function IconAction({ label, onClick, disabled, children }: { label: string; onClick: () => void; disabled?: boolean; children: ReactNode }) {
  return (
    <Button variant="icon" title={label} aria-label={label} onClick={onClick} disabled={disabled}>
      {children}
    </Button>
  );
}
