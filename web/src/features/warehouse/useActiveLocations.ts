import { useEffect, useState } from 'react';

import { getStorageLocations } from '../../lib/api';
import { currentBranchId } from '../../lib/scope';
import type { StorageLocation } from './warehouseModel';

// The branch's active storage locations, loaded once; `chosen` picks the tab's starting choices
// from them. A failed load leaves the list empty.
export function useActiveLocations(chosen: (active: StorageLocation[]) => void): StorageLocation[] {
  const [locations, setLocations] = useState<StorageLocation[]>([]);
  useEffect(() => {
    getStorageLocations(currentBranchId()).then(
      (list) => {
        const active = list.filter((l) => l.is_active);
        setLocations(active);
        chosen(active);
      },
      () => setLocations([]),
    );
    // Loaded once when the tab opens, as before: the callback is not a reason to reload.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return locations;
}
