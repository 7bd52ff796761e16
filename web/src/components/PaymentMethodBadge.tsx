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

const SALE_METHODS: Record<string, [string, 'success' | 'warning' | 'neutral']> = {
  cash: ['common.cash', 'success'],
  bank_transfer: ['common.bankTransfer', 'neutral'],
  credit: ['common.credit', 'warning'],
  split: ['common.split', 'neutral'],
  partial: ['common.partial', 'warning'],
};

// How a sale was paid, by its label: cash, transfer, credit, split or partial. A code this list
// does not know is shown with its underscores as spaces rather than hidden.
export function saleMethodLabel(method: string, t: (key: string) => string): string {
  const known = SALE_METHODS[method];
  return known ? t(known[0]) : method.replaceAll('_', ' ');
}

export function SaleMethodBadge({ method }: { method: string }) {
  const { t } = useTranslation();
  return <StatusBadge variant={SALE_METHODS[method]?.[1] ?? 'neutral'}>{saleMethodLabel(method, t)}</StatusBadge>;
}
