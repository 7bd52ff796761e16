// A dialog holds the keyboard while it is open: Tab and Shift+Tab go round its own controls and
// never reach the page behind; on opening the focus moves in (unless a control inside already took
// it), and on closing it goes back to where it was, when that element is still on the page.
import { useEffect, useRef, useState, type KeyboardEvent, type RefObject } from 'react';

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.closest('[hidden]') && el.tabIndex >= 0);
}

export function useFocusTrap<T extends HTMLElement>(): { ref: RefObject<T | null>; onKeyDown: (e: KeyboardEvent) => void } {
  const ref = useRef<T>(null);
  // Taken while the dialog first renders: by its effects a field inside may already have the focus.
  const [before] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));
  useEffect(() => {
    const root = ref.current;
    if (root && !root.contains(document.activeElement)) (focusableIn(root)[0] ?? root).focus();
    return () => {
      if (before && before.isConnected) before.focus();
    };
  }, [before]);
  const onKeyDown = (e: KeyboardEvent) => {
    const root = ref.current;
    if (e.key !== 'Tab' || e.defaultPrevented || !root) return;
    const items = focusableIn(root);
    if (items.length === 0) {
      e.preventDefault();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    const at = document.activeElement;
    const inside = at instanceof HTMLElement && root.contains(at);
    if (e.shiftKey && (!inside || at === first)) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && (!inside || at === last)) {
      e.preventDefault();
      first.focus();
    }
  };
  return { ref, onKeyDown };
}
