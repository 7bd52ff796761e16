// The suppliers list, the suppliers tab of the purchases screen. Every keystroke reloads; only the
// answer to the latest filters is shown.
import { useState } from 'react';
import { Plus } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';

import { Button } from '../../components/Button';
import type { Column } from '../../components/DataTable';
import { ActiveFilterBar, activeFilter, ActiveRecordTable, type ActiveTexts } from '../../components/RecordList';
import { ActiveBadge } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import { getSuppliersFull, toggleSupplierActive } from '../../lib/api';
import type { Supplier } from '../../lib/commands.gen';
import { formatMoney } from '../../lib/money';
import { useLatestLoad } from '../../lib/useLatestLoad';
import { NewSupplierDialog } from './NewSupplierDialog';
import './suppliers.css';

export function SuppliersList() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { toast, showError, dialogEvents } = useToast();
  const [search, setSearch] = useState('');
  const [status, setStatus] = useState('');
  const [adding, setAdding] = useState(false);
  const { data, loading, refresh } = useLatestLoad(() => getSuppliersFull(search, activeFilter(status)), [search, status], showError);
  const rows = data ?? [];
  const texts: ActiveTexts = { all: t('suppliers.allStatuses'), active: t('suppliers.active'), inactive: t('suppliers.inactive') };

  const toggle = (s: Supplier) => toggleSupplierActive(s.id).then(refresh, (e: unknown) => showError(e));
  const open = (s: Supplier) => void navigate(`/suppliers/${s.id}`);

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
    {
      key: 'status',
      header: t('products.status'),
      cell: (s) => <ActiveBadge active={s.is_active} activeText={texts.active} inactiveText={texts.inactive} />,
    },
  ];

  return (
    <div className="sup-screen" data-testid="suppliers-list">
      <ActiveFilterBar
        className="sup-filters"
        search={search}
        onSearch={setSearch}
        searchTestId="suppliers-search"
        status={status}
        onStatus={setStatus}
        texts={texts}
        statusLabel={t('products.status')}
      >
        <Button onClick={() => setAdding(true)} data-testid="add-supplier">
          <Plus size={16} aria-hidden="true" /> {t('suppliers.addSupplier')}
        </Button>
      </ActiveFilterBar>
      <ActiveRecordTable
        loading={loading}
        rows={rows}
        columns={columns}
        texts={texts}
        onOpen={open}
        onToggle={(r) => void toggle(r)}
        testId="suppliers-table"
      />
      <small className="sup-muted">{`${rows.length} ${t('suppliers.title')}`}</small>
      {adding && <NewSupplierDialog {...dialogEvents(() => setAdding(false), refresh)} />}
      {toast}
    </div>
  );
}
