// While `open`, a mouse press anywhere outside the element held by `ref` calls `onOutside`, so a
// drop-down list closes when the user presses elsewhere on the page.
import { useEffect, useRef, type RefObject } from 'react';

export function useOutsidePress(ref: RefObject<HTMLElement | null>, open: boolean, onOutside: () => void) {
  const handler = useRef(onOutside);
  handler.current = onOutside;
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) handler.current();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open, ref]);
}
