// The live transfer-fee preview. Every change of source, destination or amount numbers a new
// request; an answer or a failure that comes back for an older number is dropped, so a slow early
// preview can never overwrite the figures of the combination now on screen.
import { useEffect, useRef, useState } from 'react';

import { getTransferFeePreview } from '../../lib/api';
import { previewRequest, type FeePreview } from './accountModel';

export function useFeePreview(from: string, to: string, amount: number): { preview: FeePreview | null; loading: boolean } {
  const [preview, setPreview] = useState<FeePreview | null>(null);
  const [loading, setLoading] = useState(false);
  const latest = useRef(0);

  useEffect(() => {
    const ticket = ++latest.current;
    const request = previewRequest(from, to, amount);
    if (!request) {
      setPreview(null);
      setLoading(false);
      return;
    }
    setLoading(true);
    getTransferFeePreview(request.from, request.to, request.minor).then(
      (answer) => {
        if (ticket !== latest.current) return;
        setPreview(answer);
        setLoading(false);
      },
      () => {
        // A failed preview shows nothing and never blocks the transfer itself.
        if (ticket !== latest.current) return;
        setPreview(null);
        setLoading(false);
      },
    );
  }, [from, to, amount]);

  // Answers arriving after the dialog closed are dropped too.
  useEffect(() => () => void ++latest.current, []);

  return { preview, loading };
}
