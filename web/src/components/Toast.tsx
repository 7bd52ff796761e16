import { useCallback, useEffect, useRef, useState, type ReactElement } from 'react';
import { CircleCheck, CircleX, TriangleExclamationPoint } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { errorText } from '../lib/errors';
import { readableRefusal } from '../lib/refusals';
import './controls.css';

export type ToastType = 'success' | 'warning' | 'danger';

export interface ToastProps {
  message: string;
  type?: ToastType;
  onClose: () => void;
  duration?: number;
}

export const FADE_MS = 200;

export function displayTime(type: ToastType, duration?: number): number {
  return duration ?? (type === 'danger' ? 5000 : 3000);
}

const ICONS = { success: CircleCheck, warning: TriangleExclamationPoint, danger: CircleX };

// The timer counts from the toast's appearance. The screen mounts a new toast for every message, so
// a message that replaces another gets its own full display time instead of the old one's rest
// (which could be a few milliseconds: the message was never seen).
export function Toast({ message, type = 'success', onClose, duration }: ToastProps) {
  const [fading, setFading] = useState(false);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const time = displayTime(type, duration);

  useEffect(() => {
    setFading(false);
    const fade = setTimeout(() => setFading(true), time);
    const close = setTimeout(() => closeRef.current(), time + FADE_MS);
    return () => {
      clearTimeout(fade);
      clearTimeout(close);
    };
  }, [time]);

  const Icon = ICONS[type];
  return (
    <div className="toast-dock">
      {/* The entry animation holds its last frame, so it is taken off for the fade-out to move. */}
      <div role="alert" className={`toast toast-${type} ${fading ? 'fading' : 'animate-in'}`}>
        <Icon size={18} aria-hidden="true" />
        <span>{message}</span>
      </div>
    </div>
  );
}

interface ToastState {
  id: number;
  message: string;
  type: ToastType;
  duration?: number;
}

// What a form dialog tells its screen: closed, saved, failed, or refused for a missing field.
export interface FormDialogEvents {
  onClose: () => void;
  onDone: () => void;
  onError: (e: unknown) => void;
  onRefused: () => void;
}

// One toast per screen: a new message replaces the one shown. `dialogEvents` answers a form dialog
// the usual way: a save closes it, says "saved" and reloads; a refusal says a field is required.
export function useToast(): {
  toast: ReactElement | null;
  showToast: (message: string, type?: ToastType, duration?: number) => void;
  showError: (rejection: unknown) => void;
  dialogEvents: (close: () => void, reload: () => void, saved?: string) => FormDialogEvents;
} {
  const { t } = useTranslation();
  const [state, setState] = useState<ToastState | null>(null);
  const showToast = useCallback((message: string, type: ToastType = 'success', duration?: number) => {
    setState((old) => ({ id: (old?.id ?? 0) + 1, message, type, duration }));
  }, []);
  const showError = useCallback((rejection: unknown) => showToast(readableRefusal(errorText(rejection, t('common.error')), t), 'danger'), [showToast, t]);
  const close = useCallback(() => setState(null), []);
  const toast = state ? <Toast key={state.id} message={state.message} type={state.type} duration={state.duration} onClose={close} /> : null;
  const dialogEvents = (close: () => void, reload: () => void, saved?: string): FormDialogEvents => ({
    onClose: close,
    onDone: () => {
      close();
      showToast(saved ?? t('common.savedToast'));
      reload();
    },
    onError: showError,
    onRefused: () => showToast(t('common.required'), 'danger'),
  });
  return { toast, showToast, showError, dialogEvents };
}
