// Whether the last background table sync failed; set by the application, read by the footer.
import { createContext, useContext } from 'react';

export interface SyncErrorValue {
  syncError: boolean;
  setSyncError: (failed: boolean) => void;
}

export const SyncErrorContext = createContext<SyncErrorValue>({ syncError: false, setSyncError: () => undefined });

export function useSyncError(): SyncErrorValue {
  return useContext(SyncErrorContext);
}
