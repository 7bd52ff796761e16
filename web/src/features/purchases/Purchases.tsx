// Purchase invoices of the current branch: filtered, sorted and paged in the page, drafts confirmed
// (with an optional payment) or deleted from their row; the suppliers list is the second tab.
import { DayInput } from '../../components/DayInput';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { CircleCheck, Eye, FileText, ShoppingCart, Trash2, Truck } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';

import { useAuth } from '../../lib/auth';
import { Button, IconAction } from '../../components/Button';
import { choiceClass } from '../../components/ChoiceButtons';
import { FilterBar } from '../../components/FilterBar';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { DataTable, type Column } from '../../components/DataTable';
import { ListState } from '../../components/ListState';
import { Pager } from '../../components/Pager';
import { ScreenHeader } from '../../components/ScreenHeader';
import { SelectOptions } from '../../components/Select';
import { StatusBadge } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import { deletePurchaseDraft, getPurchaseInvoices, getSuppliers } from '../../lib/api';
import type { PurchaseInvoiceSummary, SupplierRow } from '../../lib/commands.gen';
import { FIXED } from '../../lib/fixedTexts';
import { formatMoney } from '../../lib/money';
import { currentBranchId } from '../../lib/scope';
import { nextSort } from '../../lib/sorting';
import { ConfirmPurchaseDialog } from './ConfirmPurchaseDialog';
import { useConfirmChoices } from './useConfirmChoices';
import { listPaymentBadge, pageView, PAGE_SIZE, searchInvoices, sortInvoices, statusBadge, type InvoiceSort, type InvoiceSortColumn } from './purchasesModel';
import './purchases.css';

type Dialog = { type: 'confirm' | 'deleteDraft'; id: string } | null;

// The suppliers tab is handed in by the route table: one feature never imports another.
export function Purchases({ suppliersTab }: { suppliersTab?: ReactNode }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { user } = useAuth();
  const { toast, showToast, showError } = useToast();
  const branchId = currentBranchId();
  const [tab, setTab] = useState<'invoices' | 'suppliers'>('invoices');
  const [rows, setRows] = useState<PurchaseInvoiceSummary[]>([]);
  const [suppliers, setSuppliers] = useState<SupplierRow[]>([]);
  const [loading, setLoading] = useState(true);
  const [search, setSearch] = useState('');
  const [supplierId, setSupplierId] = useState('');
  const [status, setStatus] = useState('');
  const [dateFrom, setDateFrom] = useState('');
  const [dateTo, setDateTo] = useState('');
  const [sort, setSort] = useState<InvoiceSort>({ column: null, dir: 'asc' });
  const [page, setPage] = useState(1);
  const [dialog, setDialog] = useState<Dialog>(null);
  const { dialogProps, confirm } = useConfirmChoices(branchId, 'Purchases');
  const [round, setRound] = useState(0);
  const ticket = useRef(0);

  // Every filter change, the search text included, reloads; the search then narrows the fresh rows.
  // Only the first load replaces the table with the loading line, so typing does not flicker.
  useEffect(() => {
    const mine = ++ticket.current;
    Promise.all([getPurchaseInvoices(branchId, { supplierId, status, dateFrom, dateTo }), getSuppliers()])
      .then(([invoices, s]) => {
        if (mine !== ticket.current) return;
        setRows(invoices);
        setSuppliers(s);
      })
      .catch((e: unknown) => mine === ticket.current && showError(e))
      .finally(() => mine === ticket.current && setLoading(false));
  }, [branchId, search, supplierId, status, dateFrom, dateTo, round, showError]);

  const shown = useMemo(() => sortInvoices(searchInvoices(rows, search), sort), [rows, search, sort]);
  useEffect(() => setPage(1), [shown.length]);
  const view = pageView(shown.length, page);
  const pageRows = shown.slice((page - 1) * PAGE_SIZE, page * PAGE_SIZE);
  const reload = useCallback(() => setRound((n) => n + 1), []);

  const remove = async (id: string) => {
    try {
      await deletePurchaseDraft(id, user?.id ?? '');
      showToast(t('purchases.deleteDraftSuccess'));
      reload();
    } catch (e) {
      showError(e);
    }
    setDialog(null);
  };

  const columns: Column<PurchaseInvoiceSummary, InvoiceSortColumn>[] = [
    {
      key: 'no',
      header: t('purchases.invoiceNumber'),
      sortKey: 'invoice_number',
      cell: (r) => (
        <span className="pur-number">
          <strong>{r.invoice_number}</strong>
          {r.has_overdue_schedule && <span className="pur-overdue-dot" title={t('purchases.overdueScheduleIndicator')} data-testid="overdue-dot" />}
        </span>
      ),
    },
    { key: 'date', header: t('purchases.date'), sortKey: 'invoice_date', cell: (r) => r.invoice_date },
    { key: 'supplier', header: t('purchases.supplier'), sortKey: 'supplier_name', cell: (r) => r.supplier_name, truncate: (r) => r.supplier_name },
    { key: 'items', header: t('purchases.items'), cell: (r) => r.items_count },
    { key: 'total', header: t('purchases.total'), sortKey: 'total', cell: (r) => <strong className="tabular-nums">{formatMoney(r.total)}</strong> },
    { key: 'paid', header: t('purchases.paid'), cell: (r) => <span className="tabular-nums">{formatMoney(r.amount_paid)}</span> },
    {
      key: 'status',
      header: t('purchases.status'),
      sortKey: 'status',
      cell: (r) => {
        const b = statusBadge(r.status);
        return b ? <StatusBadge variant={b.variant}>{t(b.key)}</StatusBadge> : r.status;
      },
    },
    {
      key: 'payment',
      header: t('purchases.paymentStatus'),
      cell: (r) => {
        const b = listPaymentBadge(r.payment_status);
        return b && <StatusBadge variant={b.variant}>{t(b.key)}</StatusBadge>;
      },
    },
  ];

  return (
    <div className="pur-screen">
      <ScreenHeader
        icon={<ShoppingCart size={22} aria-hidden="true" />}
        title={t('purchases.title')}
        subtitle={[t('purchases.searchPlaceholder'), t('purchases.newInvoice')].join(t('common.listSeparator'))}
      >
        <div className="pur-tabs">
          <button type="button" className={choiceClass('pur-tab', tab === 'invoices')} onClick={() => setTab('invoices')} data-testid="tab-invoices">
            <FileText size={16} aria-hidden="true" /> {t('purchases.invoicesTab')}
          </button>
          <button type="button" className={choiceClass('pur-tab', tab === 'suppliers')} onClick={() => setTab('suppliers')} data-testid="tab-suppliers">
            <Truck size={16} aria-hidden="true" /> {t('suppliers.title')}
          </button>
          {tab === 'invoices' && (
            <Button onClick={() => navigate('/purchases/new')} data-testid="new-purchase">
              {t('purchases.newInvoice')}
            </Button>
          )}
        </div>
      </ScreenHeader>
      {tab === 'suppliers' ? (
        suppliersTab
      ) : (
        <>
          <FilterBar>
            <input
              className="app-input filter-bar-grow"
              placeholder={t('purchases.searchPlaceholder')}
              value={search}
              onChange={(e) => setSearch(e.target.value)}
              data-testid="purchase-search"
            />
            <select className="app-input" value={supplierId} onChange={(e) => setSupplierId(e.target.value)} aria-label={t('purchases.supplier')}>
              <SelectOptions options={[{ value: '', label: t('purchases.allSuppliers') }, ...suppliers.map((s) => ({ value: s.id, label: s.name }))]} />
            </select>
            <select className="app-input" value={status} onChange={(e) => setStatus(e.target.value)} aria-label={t('purchases.status')}>
              <option value="">{t('purchases.allStatuses')}</option>
              <option value="draft">{t('purchases.statusDraft')}</option>
              <option value="confirmed">{t('purchases.statusConfirmed')}</option>
              <option value="cancelled">{t('purchases.statusCancelled')}</option>
            </select>
            {(
              [
                [dateFrom, setDateFrom, t('purchases.dateFrom')],
                [dateTo, setDateTo, t('purchases.dateTo')],
              ] as const
            ).map(([value, set, label]) => (
              <DayInput key={label} className="app-input" value={value} onChange={(day) => set(day)} aria-label={label} title={label} />
            ))}
          </FilterBar>
          <ListState loading={loading} empty={shown.length === 0} emptyTitle={t('purchases.empty')}>
            <DataTable
              columns={columns}
              rows={pageRows}
              rowKey={(r) => r.id}
              rowAttributes={(r) => ({ 'data-invoice': r.invoice_number })}
              className="app-card"
              testId="purchase-invoices"
              sort={sort}
              onSort={(c) => setSort((s) => nextSort(s, c))}
              actions={{
                header: t('purchases.actions'),
                onHover: true,
                render: (r) => (
                  <>
                    <IconAction label={t('common.view')} onClick={() => navigate(`/purchases/${r.id}`)}>
                      <Eye size={16} aria-hidden="true" />
                    </IconAction>
                    {r.status === 'draft' && (
                      <IconAction label={t('common.confirm')} onClick={() => setDialog({ type: 'confirm', id: r.id })}>
                        <CircleCheck size={16} aria-hidden="true" />
                      </IconAction>
                    )}
                    {r.status === 'draft' && (
                      <IconAction label={t('purchases.deleteDraft')} onClick={() => setDialog({ type: 'deleteDraft', id: r.id })}>
                        <Trash2 size={16} aria-hidden="true" />
                      </IconAction>
                    )}
                  </>
                ),
              }}
            />
            {shown.length > PAGE_SIZE && (
              <Pager
                page={page}
                pages={view.pages}
                buttons={view.buttons}
                onPage={setPage}
                text={FIXED.purchasesShown(view.from, view.to, shown.length)}
                testId="purchase-pager"
              />
            )}
          </ListState>
        </>
      )}
      {dialog?.type === 'confirm' && (
        <ConfirmPurchaseDialog
          {...dialogProps}
          onConfirm={() => void confirm(dialog.id, user?.id ?? '', { showToast, showError, reload, close: () => setDialog(null) })}
          onClose={() => setDialog(null)}
        />
      )}
      <ConfirmDialog
        open={dialog?.type === 'deleteDraft'}
        title={t('purchases.deleteDraftTitle')}
        message={t('purchases.deleteDraftMsg')}
        onConfirm={() => dialog && void remove(dialog.id)}
        onCancel={() => setDialog(null)}
      />
      {toast}
    </div>
  );
}
