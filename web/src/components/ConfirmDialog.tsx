import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';

import { useFocusTrap } from '../lib/useFocusTrap';
import { Button } from './Button';
import './controls.css';

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  message: string;
  confirmLabel?: string;
  cancelLabel?: string;
  variant?: 'danger' | 'primary';
  size?: 'sm' | 'md' | 'lg';
  onConfirm: () => void;
  onCancel: () => void;
}

// While open, Enter anywhere confirms and Escape anywhere cancels. Enter's default action is
// suppressed, so a focused confirm button is not also clicked: one key press, one confirmation.
// The keyboard stays inside the box, and the focus goes back where it was when the box closes.
export function ConfirmDialog(props: ConfirmDialogProps) {
  return props.open ? <ConfirmBox {...props} /> : null;
}

function ConfirmBox({ title, message, confirmLabel, cancelLabel, variant = 'danger', size = 'md', onConfirm, onCancel }: ConfirmDialogProps) {
  const { t } = useTranslation();
  const confirmRef = useRef<HTMLButtonElement>(null);
  const trap = useFocusTrap<HTMLDivElement>();
  const handlers = useRef({ onConfirm, onCancel });
  handlers.current = { onConfirm, onCancel };

  useEffect(() => {
    confirmRef.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        handlers.current.onCancel();
      } else if (e.key === 'Enter') {
        e.preventDefault();
        e.stopPropagation();
        if (!e.repeat) handlers.current.onConfirm();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  return (
    <div className="confirm-overlay" data-testid="confirm-overlay" onClick={(e) => e.target === e.currentTarget && onCancel()}>
      <div
        ref={trap.ref}
        onKeyDown={trap.onKeyDown}
        className={`confirm-box animate-scale-in confirm-${size}${variant === 'danger' ? ' danger' : ''}`}
        role="dialog"
        aria-modal="true"
        aria-label={title}
      >
        <h2 className="confirm-title">{title}</h2>
        <p className="confirm-message">{message}</p>
        <div className="confirm-actions">
          <Button variant="ghost" onClick={onCancel}>
            {cancelLabel ?? t('common.cancel')}
          </Button>
          <Button ref={confirmRef} variant={variant === 'danger' ? 'danger' : 'primary'} onClick={onConfirm}>
            {confirmLabel ?? t('common.confirm')}
          </Button>
        </div>
      </div>
    </div>
  );
}
