// The customers list, the second tab of the invoice sales screen. Every keystroke reloads; only
// the answer to the latest filters is shown.
import { useState } from 'react';
import { Plus } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';

import { ActiveRecordScreen, useActiveRecords } from '../../components/ActiveRecordScreen';
import { Button } from '../../components/Button';
import type { Column } from '../../components/DataTable';
import type { ActiveTexts } from '../../components/RecordList';
import { useToast } from '../../components/Toast';
import { getCustomers, toggleCustomerActive } from '../../lib/api';
import type { Customer } from '../../lib/commands.gen';
import { formatDate } from '../../lib/format';
import { formatMoney } from '../../lib/money';

export function CustomersList() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { toast, showError } = useToast();
  const [hasBalance, setHasBalance] = useState(false);
  const list = useActiveRecords((search, active) => getCustomers(search, active, hasBalance ? true : null), toggleCustomerActive, [hasBalance], showError);
  const texts: ActiveTexts = { all: t('customers.allStatuses'), active: t('customers.active'), inactive: t('customers.inactive') };

  const columns: Column<Customer>[] = [
    { key: 'name', header: t('customers.name'), cell: (c) => c.name_ar || c.name },
    { key: 'phone', header: t('customers.phone'), cell: (c) => c.phone || '—' },
    { key: 'limit', header: t('customers.creditLimit'), cell: (c) => formatMoney(c.credit_limit) },
    {
      key: 'balance',
      header: t('customers.currentBalance'),
      cell: (c) => (c.current_balance > 0 ? <span className="sales-bad">{formatMoney(c.current_balance)}</span> : <span className="sales-muted">0.00</span>),
    },
    { key: 'purchases', header: t('customers.totalPurchases'), cell: (c) => formatMoney(c.total_purchases) },
    { key: 'last', header: t('customers.lastPurchase'), cell: (c) => (c.last_purchase_date ? formatDate(c.last_purchase_date) : '—') },
  ];

  return (
    <ActiveRecordScreen
      list={list}
      look="sales"
      name="customers"
      count={(count) => t('customers.count', { count })}
      texts={texts}
      columns={columns}
      onOpen={(c) => void navigate(`/customers/${c.id}`)}
      controls={
        <>
          <label className="sales-check">
            <input type="checkbox" checked={hasBalance} onChange={(e) => setHasBalance(e.target.checked)} />
            {t('customers.hasBalance')}
          </label>
          <Button onClick={() => void navigate('/customers/new')} data-testid="add-customer">
            <Plus size={16} aria-hidden="true" /> {t('customers.addCustomer')}
          </Button>
        </>
      }
    >
      {toast}
    </ActiveRecordScreen>
  );
}
