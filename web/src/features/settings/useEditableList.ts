import { useCallback, useEffect, useState } from 'react';

import { useSaving } from '../../lib/useSaving';

// A settings list read from the back end, and the save step of its form: one request at a time;
// after a success `done` runs (close the form, say so) and the list is read again, after a failure
// the form stays as it was and the error shows. `read` must keep its identity between renders.
// `setRows` is for a list edited in place, row by row, without reading it again.
export function useEditableList<T>(read: () => Promise<T[] | null>, showError: (e: unknown) => void) {
  const [rows, setRows] = useState<T[]>([]);
  const [loading, setLoading] = useState(true);
  const { saving, run } = useSaving(showError);

  const load = useCallback(() => {
    read().then(
      (list) => {
        setRows(list ?? []);
        setLoading(false);
      },
      (e: unknown) => {
        setLoading(false);
        showError(e);
      },
    );
  }, [read, showError]);

  useEffect(load, [load]);

  const save = (send: () => Promise<unknown>, done: () => void) => {
    void run(async () => {
      await send();
      done();
      load();
    });
  };

  return { rows, setRows, loading, saving, load, save };
}
