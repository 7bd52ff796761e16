// A dialog's save, or any command run from a button: busy while the work runs (the button shows it
// and cannot be pressed twice), a failure handed to `onError`.
import { useState } from 'react';

export function useSaving(onError: (e: unknown) => void) {
  const [saving, setSaving] = useState(false);
  const run = async (work: () => Promise<void>) => {
    setSaving(true);
    try {
      await work();
    } catch (e) {
      onError(e);
    } finally {
      setSaving(false);
    }
  };
  return { saving, run };
}
