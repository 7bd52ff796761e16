// What the confirm dialog offers, loaded once per branch (and again per `key`): the active storage
// locations with the first chosen, the active accounts, and a payment form that starts on the first
// account and its method; and the confirm itself with those choices. The list and the detail screen
// share it.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { confirmPurchaseWithPayment, getAllAccounts, getStorageLocations } from '../../lib/api';
import type { Account, ConfirmPaymentData, StorageLocation } from '../../lib/commands.gen';
import { paymentMethodForAccount } from '../../lib/errors';
import { todayUtc } from '../../lib/format';
import { logAudit } from '../../lib/useAuditLog';
import { defaultReceiveLocation } from './purchasesModel';

// How the screen hears the outcome: "confirmed" then a reload, or the error; the dialog closes
// after either.
export interface ConfirmOutcome {
  showToast: (message: string) => void;
  showError: (e: unknown) => void;
  reload: () => void;
  close: () => void;
}

export function useConfirmChoices(branchId: string, screen: string, key?: string) {
  const { t } = useTranslation();
  const [locations, setLocations] = useState<StorageLocation[]>([]);
  const [locationId, setLocationId] = useState('');
  const [accounts, setAccounts] = useState<Account[]>([]);
  const [info, setInfo] = useState<ConfirmPaymentData>(() => ({ payment_mode: 'unpaid', payment_method: 'cash', payment_date: todayUtc(), account_id: '' }));

  useEffect(() => {
    getStorageLocations(branchId)
      .then((l) => {
        const active = l.filter((x) => x.is_active);
        setLocations(active);
        setLocationId(defaultReceiveLocation(active));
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

  const [busy, setBusy] = useState(false);
  const confirm = async (invoiceId: string, userId: string, outcome: ConfirmOutcome) => {
    setBusy(true);
    try {
      await confirmPurchaseWithPayment(invoiceId, userId, locationId || null, info);
      void logAudit('confirm', 'purchase_invoice', invoiceId);
      outcome.showToast(t('purchases.confirmedSuccess'));
      outcome.reload();
    } catch (e) {
      outcome.showError(e);
    } finally {
      setBusy(false);
      outcome.close();
    }
  };

  // The confirm dialog's own props, but for its two commands.
  const dialogProps = { locations, locationId, onLocation: setLocationId, accounts, info, onInfo: setInfo, busy };
  return { accounts, dialogProps, confirm };
}
