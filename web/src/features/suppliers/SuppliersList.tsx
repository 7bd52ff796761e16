// The suppliers list, the suppliers tab of the purchases screen. Every keystroke reloads; only the
// answer to the latest filters is shown.
import { useState } from 'react';
import { Plus } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';

import { ActiveRecordScreen, useActiveRecords } from '../../components/ActiveRecordScreen';
import { Button } from '../../components/Button';
import type { Column } from '../../components/DataTable';
import type { ActiveTexts } from '../../components/RecordList';
import { useToast } from '../../components/Toast';
import { getSuppliersFull, toggleSupplierActive } from '../../lib/api';
import type { Supplier } from '../../lib/commands.gen';
import { formatMoney } from '../../lib/money';
import { NewSupplierDialog } from './NewSupplierDialog';
import './suppliers.css';

export function SuppliersList() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { toast, showError, dialogEvents } = useToast();
  const [adding, setAdding] = useState(false);
  const list = useActiveRecords(getSuppliersFull, toggleSupplierActive, [], showError);
  const texts: ActiveTexts = { all: t('suppliers.allStatuses'), active: t('suppliers.active'), inactive: t('suppliers.inactive') };

  const columns: Column<Supplier>[] = [
    { key: 'name', header: t('suppliers.name'), cell: (s) => s.name_ar || s.name },
    { key: 'phone', header: t('suppliers.phone'), cell: (s) => <span dir="ltr">{s.phone || '—'}</span> },
    { key: 'invoices', header: t('suppliers.totalInvoices'), cell: (s) => s.total_invoices },
    { key: 'purchased', header: t('suppliers.totalPurchased'), cell: (s) => formatMoney(s.total_purchased) },
    { key: 'paid', header: t('suppliers.totalPaid'), cell: (s) => <span className="sup-primary">{formatMoney(s.total_paid)}</span> },
    {
      key: 'due',
      header: t('suppliers.balanceDue'),
      cell: (s) => (s.balance_due > 0 ? <span className="sup-bad">{formatMoney(s.balance_due)}</span> : <span className="sup-muted">0.00</span>),
    },
    { key: 'last', header: t('suppliers.lastPurchase'), cell: (s) => (s.last_purchase_date ? s.last_purchase_date.slice(0, 10) : '—') },
  ];

  return (
    <ActiveRecordScreen
      list={list}
      look="sup"
      name="suppliers"
      count={(count) => t('suppliers.count', { count })}
      texts={texts}
      statusLabel={t('products.status')}
      columns={columns}
      onOpen={(s) => void navigate(`/suppliers/${s.id}`)}
      controls={
        <Button onClick={() => setAdding(true)} data-testid="add-supplier">
          <Plus size={16} aria-hidden="true" /> {t('suppliers.addSupplier')}
        </Button>
      }
    >
      {adding && <NewSupplierDialog {...dialogEvents(() => setAdding(false), list.refresh, t('suppliers.supplierSaved'))} />}
      {toast}
    </ActiveRecordScreen>
  );
}
