// The on-screen keypad of the till. Digits always read left to right; while active it also hears
// the window's keys, except when the cashier is typing in a field of their own.
import { useEffect, useRef, useState } from 'react';
import { Delete } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { initialPadText, padValue, pressPadKey, type PadKey } from './numberPad';

export interface NumberPadProps {
  initialValue?: number;
  // The amount as the owner holds it: when it changes elsewhere (typed into a field beside the
  // pad, cleared after a sale), the display follows.
  value?: number;
  max?: number;
  decimals?: number;
  active?: boolean;
  onConfirm: (value: number) => void;
  onCancel?: () => void;
  testId?: string;
}

const KEYS: PadKey[] = ['7', '8', '9', '4', '5', '6', '1', '2', '3', '.', '0', 'back'];

export function typingTarget(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') {
    const type = (el as HTMLInputElement).type;
    return !['button', 'checkbox', 'radio', 'submit', 'reset'].includes(type);
  }
  return (el as HTMLElement).isContentEditable === true;
}

export function NumberPad({ initialValue = 0, value, max, decimals = 2, active = true, onConfirm, onCancel, testId }: NumberPadProps) {
  const { t } = useTranslation();
  const [text, setText] = useState(() => initialPadText(initialValue, decimals));
  const textRef = useRef(text);
  textRef.current = text;
  const handlers = useRef({ onConfirm, onCancel });
  handlers.current = { onConfirm, onCancel };

  useEffect(() => {
    if (value !== undefined && padValue(textRef.current) !== value) setText(initialPadText(value, decimals));
  }, [value, decimals]);

  const press = (k: PadKey) => setText((s) => pressPadKey(s, k, decimals, max));
  const clear = () => {
    setText('');
    handlers.current.onCancel?.();
  };
  const confirm = () => handlers.current.onConfirm(padValue(textRef.current));

  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if (typingTarget(document.activeElement)) return;
      if (/^[0-9]$/.test(e.key) || e.key === '.') {
        e.preventDefault();
        setText((s) => pressPadKey(s, e.key as PadKey, decimals, max));
      } else if (e.key === 'Backspace') {
        e.preventDefault();
        setText((s) => s.slice(0, -1));
      } else if (e.key === 'Enter') {
        e.preventDefault();
        handlers.current.onConfirm(padValue(textRef.current));
      } else if (e.key === 'Escape') {
        e.preventDefault();
        setText('');
        handlers.current.onCancel?.();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [active, decimals, max]);

  return (
    <div className="numpad" dir="ltr" data-testid={testId}>
      <div className={text === '' ? 'numpad-display numpad-empty' : 'numpad-display'}>{text === '' ? '0' : text}</div>
      <div className="numpad-grid">
        {KEYS.map((k) => (
          <button key={k} type="button" className="numpad-key" onClick={() => press(k)} aria-label={k === 'back' ? '⌫' : k}>
            {k === 'back' ? <Delete size={16} aria-hidden="true" /> : k}
          </button>
        ))}
      </div>
      <div className="numpad-actions">
        <button type="button" className="numpad-key numpad-clear" onClick={clear}>
          {t('common.clear')}
        </button>
        <button type="button" className="numpad-key numpad-confirm" onClick={confirm}>
          {t('common.confirm')}
        </button>
      </div>
    </div>
  );
}
