// A screen's load: runs on open and whenever `deps` change; a failure goes to `onError` and keeps
// the last answer; an answer for older inputs than the latest is dropped, so a fast typist never
// sees the rows of an earlier search.
import { useCallback, useEffect, useRef, useState } from 'react';

export type LoadFailure = (error: unknown) => void;

export function useLatestLoad<T>(load: () => Promise<T>, deps: readonly unknown[], onError: LoadFailure) {
  const [data, setData] = useState<T | null>(null);
  const [loading, setLoading] = useState(true);
  const [round, setRound] = useState(0);
  const ticket = useRef(0);
  const refresh = useCallback(() => setRound((n) => n + 1), []);
  useEffect(() => {
    const mine = ++ticket.current;
    setLoading(true);
    load()
      .then(
        (d) => mine === ticket.current && setData(d),
        (e: unknown) => mine === ticket.current && onError(e),
      )
      .finally(() => mine === ticket.current && setLoading(false));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...deps, round]);
  return { data, loading, refresh };
}
