// The customers list, the second tab of the invoice sales screen. Every keystroke reloads; only
// the answer to the latest filters is shown.
import { useEffect, useRef, useState } from 'react';
import { Eye, Plus, Power } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';

import { Button, IconAction } from '../../components/Button';
import { DataTable, type Column } from '../../components/DataTable';
import { ListState } from '../../components/ListState';
import { StatusBadge } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import { getCustomers, toggleCustomerActive } from '../../lib/api';
import type { Customer } from '../../lib/commands.gen';
import { formatMoney } from '../../lib/money';

export function CustomersList() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { toast, showError } = useToast();
  const [search, setSearch] = useState('');
  const [status, setStatus] = useState('');
  const [hasBalance, setHasBalance] = useState(false);
  const [rows, setRows] = useState<Customer[]>([]);
  const [loading, setLoading] = useState(true);
  const [round, setRound] = useState(0);
  const ticket = useRef(0);

  useEffect(() => {
    const mine = ++ticket.current;
    setLoading(true);
    getCustomers(search, status === '' ? null : status === 'active', hasBalance ? true : null)
      .then((r) => mine === ticket.current && setRows(r))
      .catch((e: unknown) => mine === ticket.current && showError(e))
      .finally(() => mine === ticket.current && setLoading(false));
  }, [search, status, hasBalance, round, showError]);

  const toggle = (c: Customer) =>
    toggleCustomerActive(c.id).then(
      () => setRound((n) => n + 1),
      (e: unknown) => showError(e),
    );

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
    { key: 'last', header: t('customers.lastPurchase'), cell: (c) => (c.last_purchase_date ? c.last_purchase_date.slice(0, 10) : '—') },
    {
      key: 'status',
      header: t('products.status'),
      cell: (c) =>
        c.is_active ? (
          <StatusBadge variant="success">{t('customers.active')}</StatusBadge>
        ) : (
          <StatusBadge variant="neutral">{t('customers.inactive')}</StatusBadge>
        ),
    },
  ];

  return (
    <div className="sales-screen" data-testid="customers-list">
      <div className="app-card sales-filters">
        <input
          className="app-input"
          placeholder={t('common.search')}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          data-testid="customers-search"
        />
        <select className="app-input" value={status} onChange={(e) => setStatus(e.target.value)}>
          <option value="">{t('customers.allStatuses')}</option>
          <option value="active">{t('customers.active')}</option>
          <option value="inactive">{t('customers.inactive')}</option>
        </select>
        <label className="sales-check">
          <input type="checkbox" checked={hasBalance} onChange={(e) => setHasBalance(e.target.checked)} />
          {t('customers.hasBalance')}
        </label>
        <Button onClick={() => void navigate('/customers/new')} data-testid="add-customer">
          <Plus size={16} aria-hidden="true" /> {t('customers.addCustomer')}
        </Button>
      </div>
      <ListState loading={loading} empty={rows.length === 0}>
        <DataTable
          columns={columns}
          rows={rows}
          rowKey={(c) => c.id}
          onRowClick={(c) => void navigate(`/customers/${c.id}`)}
          className="app-card"
          testId="customers-table"
          actions={{
            header: t('common.actions'),
            render: (c) => (
              <span className="sales-tabs">
                <IconAction label={t('common.view')} onClick={() => void navigate(`/customers/${c.id}`)}>
                  <Eye size={16} aria-hidden="true" />
                </IconAction>
                <IconAction label={c.is_active ? t('customers.inactive') : t('customers.active')} onClick={() => void toggle(c)}>
                  <Power size={16} aria-hidden="true" />
                </IconAction>
              </span>
            ),
          }}
        />
      </ListState>
      <small className="sales-muted">{`${rows.length} ${t('customers.title')}`}</small>
      {toast}
    </div>
  );
}
