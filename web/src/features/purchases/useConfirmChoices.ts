// What the confirm dialog offers, loaded once per branch (and again per `key`): the active storage
// locations with the first chosen, the active accounts, and a payment form that starts on the first
// account and its method. The list and the detail screen share it.
import { useEffect, useState } from 'react';
import { getAllAccounts, getStorageLocations } from '../../lib/api';
import type { Account, ConfirmPaymentData, StorageLocation } from '../../lib/commands.gen';
import { paymentMethodForAccount } from '../../lib/errors';
import { todayUtc } from '../../lib/format';

export function useConfirmChoices(branchId: string, screen: string, key?: string) {
  const [locations, setLocations] = useState<StorageLocation[]>([]);
  const [locationId, setLocationId] = useState('');
  const [accounts, setAccounts] = useState<Account[]>([]);
  const [info, setInfo] = useState<ConfirmPaymentData>(() => ({ payment_mode: 'unpaid', payment_method: 'cash', payment_date: todayUtc(), account_id: '' }));

  useEffect(() => {
    getStorageLocations(branchId)
      .then((l) => {
        const active = l.filter((x) => x.is_active);
        setLocations(active);
        setLocationId(active[0]?.id ?? '');
      })
      .catch((e: unknown) => console.error(`[${screen}] getStorageLocations failed:`, e));
    getAllAccounts(branchId)
      .then((a) => {
        const active = a.filter((x) => x.is_active);
        setAccounts(active);
        const first = active[0];
        if (first) setInfo((i) => ({ ...i, account_id: first.id, payment_method: paymentMethodForAccount(first) }));
      })
      .catch((e: unknown) => console.error(`[${screen}] getAllAccounts failed:`, e));
  }, [branchId, screen, key]);

  return { locations, locationId, setLocationId, accounts, info, setInfo };
}
