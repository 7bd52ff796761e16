// A dialog or form that Escape closes: while `active`, the Escape key anywhere in the window calls
// `close` (the latest one given).
import { useEffect, useRef } from 'react';

export function useEscape(close: () => void, active = true) {
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') closeRef.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [active]);
}
