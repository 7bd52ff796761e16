// After a failed form check the first field marked invalid comes into view and takes the focus, so a
// message above the visible part of a long dialog is never missed. Fields mark themselves with
// aria-invalid (Input, Select, DecimalInput and the plain controls that show a field error).
import { useEffect, useRef, useState } from 'react';

export function revealFirstInvalid(root: ParentNode | null | undefined): HTMLElement | null {
  const field = root?.querySelector<HTMLElement>('[aria-invalid="true"]') ?? null;
  if (!field) return null;
  field.scrollIntoView?.({ block: 'center' });
  field.focus({ preventScroll: true });
  return field;
}

// reveal() after setting the errors: the search runs once they are on screen.
export function useRevealInvalid<E extends HTMLElement = HTMLElement>() {
  const ref = useRef<E>(null);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    if (attempt > 0) revealFirstInvalid(ref.current);
  }, [attempt]);
  return { ref, reveal: () => setAttempt((n) => n + 1) };
}
