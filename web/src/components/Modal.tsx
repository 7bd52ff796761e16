import type { ReactNode, Ref } from 'react';
import { useTranslation } from 'react-i18next';
import { X } from 'lucide-react';

import { useFocusTrap } from '../lib/useFocusTrap';
import { Button, type ButtonVariant } from './Button';
import './controls.css';

export interface ModalProps {
  title: string;
  subtitle?: string;
  onClose: () => void;
  // False while the dialog's work must not be interrupted (an import in progress).
  canClose?: boolean;
  size?: 'sm' | 'md' | 'lg';
  // Shown in the header in place of the close button.
  headerActions?: ReactNode;
  footer?: ReactNode;
  bodyClassName?: string;
  // The scrolling body, e.g. to bring a refused field into view.
  bodyRef?: Ref<HTMLDivElement>;
  testId?: string;
  children: ReactNode;
}

// The panel every form dialog opens in. A press on the dimmed backdrop closes it; the body scrolls
// while the header and footer stay in view; the keyboard stays inside until it closes.
export function Modal({ title, subtitle, onClose, canClose = true, size = 'md', headerActions, footer, bodyClassName, bodyRef, testId, children }: ModalProps) {
  const { t } = useTranslation();
  const trap = useFocusTrap<HTMLDivElement>();
  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && canClose && onClose()}>
      <div
        ref={trap.ref}
        onKeyDown={trap.onKeyDown}
        tabIndex={-1}
        className={`app-card modal modal-${size} animate-scale-in`}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        data-testid={testId}
      >
        <header className="modal-head">
          <div>
            <h2 className="modal-title">{title}</h2>
            {subtitle && <p className="modal-subtitle">{subtitle}</p>}
          </div>
          <div className="modal-head-actions">
            {headerActions ?? (
              <button type="button" className="modal-close" aria-label={t('common.close')} title={t('common.close')} onClick={onClose} disabled={!canClose}>
                <X size={18} aria-hidden="true" />
              </button>
            )}
          </div>
        </header>
        <div ref={bodyRef} className={bodyClassName ? `modal-body ${bodyClassName}` : 'modal-body'}>
          {children}
        </div>
        {footer && <div className="modal-foot">{footer}</div>}
      </div>
    </div>
  );
}

// The usual footer of a form dialog: cancel, then save with its busy state. A dialog whose save is
// a named command (e.g. "record payment") passes its label; one whose work must not be left half
// done (`lockCancel`) cannot be cancelled while it saves.
export function SaveCancelFooter({
  onCancel,
  onSave,
  saving,
  saveLabel,
  saveDisabled,
  saveTestId,
  saveVariant,
  lockCancel,
}: {
  onCancel: () => void;
  onSave: () => void;
  saving: boolean;
  saveLabel?: string;
  saveDisabled?: boolean;
  saveTestId?: string;
  saveVariant?: ButtonVariant;
  lockCancel?: boolean;
}) {
  const { t } = useTranslation();
  return (
    <>
      <Button variant="secondary" onClick={onCancel} disabled={lockCancel && saving}>
        {t('common.cancel')}
      </Button>
      <Button variant={saveVariant} onClick={onSave} disabled={saveDisabled} loading={saving} data-testid={saveTestId}>
        {saving ? t('common.loading') : (saveLabel ?? t('common.save'))}
      </Button>
    </>
  );
}
