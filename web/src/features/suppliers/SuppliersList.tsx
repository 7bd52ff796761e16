// The suppliers list, the suppliers tab of the purchases screen. Every keystroke reloads; only the
// answer to the latest filters is shown.
import { useEffect, useRef, useState } from 'react';
import { Eye, Plus, Power } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';

import { Button, IconAction } from '../../components/Button';
import { DataTable, type Column } from '../../components/DataTable';
import { ListState } from '../../components/ListState';
import { StatusBadge } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import { getSuppliersFull, toggleSupplierActive } from '../../lib/api';
import type { Supplier } from '../../lib/commands.gen';
import { formatMoney } from '../../lib/money';
import { NewSupplierDialog } from './NewSupplierDialog';
import './suppliers.css';

export function SuppliersList() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { toast, showToast, showError } = useToast();
  const [search, setSearch] = useState('');
  const [status, setStatus] = useState('');
  const [rows, setRows] = useState<Supplier[]>([]);
  const [loading, setLoading] = useState(true);
  const [adding, setAdding] = useState(false);
  const [round, setRound] = useState(0);
  const ticket = useRef(0);

  useEffect(() => {
    const mine = ++ticket.current;
    setLoading(true);
    getSuppliersFull(search, status === '' ? null : status === 'active')
      .then((r) => mine === ticket.current && setRows(r))
      .catch((e: unknown) => mine === ticket.current && showError(e))
      .finally(() => mine === ticket.current && setLoading(false));
  }, [search, status, round, showError]);

  const reload = () => setRound((n) => n + 1);
  const toggle = (s: Supplier) => toggleSupplierActive(s.id).then(reload, (e: unknown) => showError(e));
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
      cell: (s) =>
        s.is_active ? (
          <StatusBadge variant="success">{t('suppliers.active')}</StatusBadge>
        ) : (
          <StatusBadge variant="neutral">{t('suppliers.inactive')}</StatusBadge>
        ),
    },
  ];

  return (
    <div className="sup-screen" data-testid="suppliers-list">
      <div className="app-card sup-filters">
        <input
          className="app-input"
          placeholder={t('common.search')}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          data-testid="suppliers-search"
        />
        <select className="app-input" value={status} onChange={(e) => setStatus(e.target.value)} aria-label={t('products.status')}>
          <option value="">{t('suppliers.allStatuses')}</option>
          <option value="active">{t('suppliers.active')}</option>
          <option value="inactive">{t('suppliers.inactive')}</option>
        </select>
        <Button onClick={() => setAdding(true)} data-testid="add-supplier">
          <Plus size={16} aria-hidden="true" /> {t('suppliers.addSupplier')}
        </Button>
      </div>
      <ListState loading={loading} empty={rows.length === 0}>
        <DataTable
          columns={columns}
          rows={rows}
          rowKey={(s) => s.id}
          onRowClick={open}
          className="app-card"
          testId="suppliers-table"
          actions={{
            header: t('common.actions'),
            render: (s) => (
              <span className="sup-actions">
                <IconAction label={t('common.view')} onClick={() => open(s)}>
                  <Eye size={16} aria-hidden="true" />
                </IconAction>
                <IconAction label={s.is_active ? t('suppliers.inactive') : t('suppliers.active')} onClick={() => void toggle(s)}>
                  <Power size={16} aria-hidden="true" />
                </IconAction>
              </span>
            ),
          }}
        />
      </ListState>
      <small className="sup-muted">{`${rows.length} ${t('suppliers.title')}`}</small>
      {adding && (
        <NewSupplierDialog
          onClose={() => setAdding(false)}
          onSaved={() => {
            setAdding(false);
            showToast(t('common.save'));
            reload();
          }}
          onError={showError}
          onRefused={() => showToast(t('common.required'), 'danger')}
        />
      )}
      {toast}
    </div>
  );
}
