import { useTranslation } from 'react-i18next';

import { StatusBadge } from './StatusBadge';

// The method of a recorded payment as a badge: cash green, anything else a grey bank transfer.
export function PaymentMethodBadge({ method }: { method: string }) {
  const { t } = useTranslation();
  return method === 'cash' ? (
    <StatusBadge variant="success">{t('common.cash')}</StatusBadge>
  ) : (
    <StatusBadge variant="neutral">{t('common.bankTransfer')}</StatusBadge>
  );
}
