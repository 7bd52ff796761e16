// Returns of received batches to their supplier: the list with its confirmation, and the dialog
// that records a new (pending) return from the batches of one confirmed purchase invoice.
import { DayField } from '../../components/DayInput';
import { useCallback, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { useAuth } from '../../lib/auth';
import { Button } from '../../components/Button';
import { DataTable, type Column } from '../../components/DataTable';
import { SectionHeading } from '../../components/ScreenHeader';
import { Input } from '../../components/Input';
import { ListState } from '../../components/ListState';
import { Modal, SaveCancelFooter } from '../../components/Modal';
import { Select } from '../../components/Select';
import { StatusBadge } from '../../components/StatusBadge';
import { PlainTable } from '../../components/PlainTable';
import { confirmSupplierReturn, createSupplierReturn, getInvoiceBatches, getPurchaseInvoices, getSupplierReturns, getSuppliersFull } from '../../lib/api';
import type { Supplier } from '../../lib/commands.gen';
import { errorText } from '../../lib/errors';
import { formatDate, todayUtc } from '../../lib/format';
import { currentBranchId } from '../../lib/scope';
import { logAudit } from '../../lib/useAuditLog';
import { useLatestLoad } from '../../lib/useLatestLoad';
import { ErrorLine } from './ErrorLine';
import {
  canSaveReturn,
  chooseInvoice,
  chooseSupplier,
  emptyReturnForm,
  groupedMoney,
  invoiceLabel,
  productLabel,
  returnStatusTone,
  returnTotal,
  setItemQuantity,
  toggleBatch,
  type InvoiceChoice,
  type ReturnForm,
  type StockBatch,
  type SupplierReturn,
} from './warehouseModel';

export function SupplierReturnsTab() {
  const { t, i18n } = useTranslation();
  const { user } = useAuth();
  const [error, setError] = useState('');
  const [creating, setCreating] = useState(false);
  const [suppliers, setSuppliers] = useState<Supplier[]>([]);

  const fail = useCallback((e: unknown) => setError(errorText(e, t('common.error'))), [t]);
  const { data, loading, refresh: load } = useLatestLoad(() => getSupplierReturns(), [fail], fail);
  const rows: SupplierReturn[] = data ?? [];

  const confirm = (r: SupplierReturn) => {
    if (!window.confirm(`${t('warehouse.supplierReturns.confirm')}?`)) return;
    confirmSupplierReturn(r.id, user?.id ?? '').then(() => {
      void logAudit('confirm', 'supplier_return', r.id);
      load();
    }, fail);
  };

  const openDialog = () => {
    getSuppliersFull(undefined, null).then((list) => setSuppliers(list), fail);
    setCreating(true);
  };

  const none = t('common.none');
  const columns: Column<SupplierReturn>[] = [
    { key: 'number', header: t('warehouse.supplierReturns.returnNumber'), cell: (r) => r.return_number, className: 'wh-nowrap' },
    { key: 'supplier', header: t('warehouse.supplierReturns.supplier'), cell: (r) => r.supplier_name, truncate: (r) => r.supplier_name },
    { key: 'invoice', header: t('warehouse.supplierReturns.invoice'), cell: (r) => r.invoice_number || none },
    { key: 'date', header: t('warehouse.supplierReturns.date'), cell: (r) => formatDate(r.return_date) || none, className: 'wh-nowrap' },
    { key: 'items', header: t('warehouse.supplierReturns.items'), cell: (r) => r.item_count, className: 'wh-num' },
    { key: 'total', header: t('warehouse.supplierReturns.total'), cell: (r) => groupedMoney(r.total_amount, i18n.language), className: 'wh-num' },
    {
      key: 'status',
      header: t('warehouse.supplierReturns.status'),
      cell: (r) => <StatusBadge variant={returnStatusTone(r.status)}>{t(`warehouse.supplierReturns.${r.status}`, { defaultValue: r.status })}</StatusBadge>,
    },
  ];

  return (
    <section className="wh-tab-body" data-testid="tab-returns">
      <SectionHeading className="wh-tab-head" title={t('warehouse.supplierReturns.title')} line={t('warehouse.subtitle')}>
        <Button onClick={openDialog} data-testid="return-create">
          {t('warehouse.supplierReturns.create')}
        </Button>
      </SectionHeading>
      <ErrorLine text={error} box testId="returns-error" />
      <ListState
        loading={loading}
        empty={rows.length === 0}
        emptyTitle={t('warehouse.supplierReturns.noReturns')}
        emptyHint={t('warehouse.supplierReturns.create')}
        boxClassName="app-card"
      >
        <DataTable
          columns={columns}
          rows={rows}
          rowKey={(r) => r.id}
          rowAttributes={(r) => ({ 'data-return': r.return_number })}
          className="app-panel"
          testId="returns-table"
          actions={{
            header: t('warehouse.locations.actions'),
            render: (r) =>
              r.status === 'pending' ? (
                <button type="button" className="wh-link" onClick={() => confirm(r)}>
                  {t('warehouse.supplierReturns.confirm')}
                </button>
              ) : null,
          }}
        />
      </ListState>
      {creating && (
        <NewReturnDialog
          suppliers={suppliers}
          onError={fail}
          onClose={() => setCreating(false)}
          onSaved={() => {
            setCreating(false);
            load();
          }}
        />
      )}
    </section>
  );
}

function NewReturnDialog({
  suppliers,
  onError,
  onClose,
  onSaved,
}: {
  suppliers: Supplier[];
  onError: (e: unknown) => void;
  onClose: () => void;
  onSaved: () => void;
}) {
  const { t, i18n } = useTranslation();
  const { user } = useAuth();
  const [form, setForm] = useState<ReturnForm>(() => emptyReturnForm(todayUtc()));
  const [invoices, setInvoices] = useState<InvoiceChoice[]>([]);
  const [batches, setBatches] = useState<StockBatch[]>([]);
  const [saving, setSaving] = useState(false);

  // The invoices on offer are the chosen supplier's confirmed ones of this branch.
  const pickSupplier = (supplierId: string) => {
    setForm((f) => chooseSupplier(f, supplierId));
    setInvoices([]);
    setBatches([]);
    if (!supplierId) return;
    getPurchaseInvoices(currentBranchId(), { supplierId, status: 'confirmed' }).then((list) => setInvoices(Array.isArray(list) ? list : []), onError);
  };

  const pickInvoice = (invoiceId: string) => {
    setForm((f) => chooseInvoice(f, invoiceId));
    setBatches([]);
    if (!invoiceId) return;
    getInvoiceBatches(invoiceId).then(
      (list) => setBatches(list),
      () => setBatches([]),
    );
  };

  const save = () => {
    if (!user || !canSaveReturn(form, saving)) return;
    setSaving(true);
    createSupplierReturn(currentBranchId(), user.id, { ...form }).then(
      (id) => {
        void logAudit('create', 'supplier_return', typeof id === 'string' ? id : 'new');
        onSaved();
      },
      (e: unknown) => {
        onError(e);
        setSaving(false);
      },
    );
  };

  const picked = (b: StockBatch) => form.items.find((i) => i.batch_id === b.id);
  const none = t('common.none');
  return (
    <Modal
      title={t('warehouse.supplierReturns.create')}
      onClose={onClose}
      canClose={!saving}
      size="lg"
      testId="return-dialog"
      footer={
        <SaveCancelFooter
          onCancel={onClose}
          onSave={save}
          saving={saving}
          lockCancel
          saveDisabled={!canSaveReturn(form, saving)}
          saveLabel={t('warehouse.supplierReturns.save')}
          saveTestId="return-save"
        />
      }
    >
      <div className="wh-form">
        <div className="wh-row">
          <Select
            id="wh-return-supplier"
            label={`${t('warehouse.supplierReturns.supplier')} *`}
            value={form.supplier_id}
            onChange={(e) => pickSupplier(e.target.value)}
            options={[{ value: '', label: t('warehouse.supplierReturns.selectSupplier') }, ...suppliers.map((s) => ({ value: s.id, label: s.name }))]}
          />
          <Select
            id="wh-return-invoice"
            label={`${t('warehouse.supplierReturns.invoice')} *`}
            value={form.invoice_id}
            disabled={!form.supplier_id}
            onChange={(e) => pickInvoice(e.target.value)}
            options={[{ value: '', label: t('warehouse.supplierReturns.selectInvoice') }, ...invoices.map((i) => ({ value: i.id, label: invoiceLabel(i) }))]}
          />
        </div>
        <div className="wh-row">
          <DayField
            id="wh-return-date"
            label={`${t('warehouse.supplierReturns.date')} *`}
            value={form.return_date}
            onChange={(day) => setForm((f) => ({ ...f, return_date: day }))}
          />
          <Input
            id="wh-return-reason"
            label={t('warehouse.supplierReturns.reason')}
            placeholder={t('warehouse.supplierReturns.reasonPlaceholder')}
            value={form.reason}
            onChange={(e) => setForm((f) => ({ ...f, reason: e.target.value }))}
          />
        </div>
        {batches.length > 0 && (
          <div className="wh-field">
            <span className="field-label">{t('warehouse.supplierReturns.items')} *</span>
            <PlainTable
              className="wh-mini-table"
              testId="return-batches"
              headers={[
                null,
                t('warehouse.supplierReturns.product'),
                t('warehouse.supplierReturns.batch'),
                t('warehouse.supplierReturns.qty'),
                t('warehouse.supplierReturns.qty'),
              ]}
            >
              {batches.map((b) => {
                const item = picked(b);
                return (
                  <tr key={b.id} className={item ? 'wh-picked' : undefined}>
                    <td>
                      <input type="checkbox" checked={!!item} onChange={() => setForm((f) => toggleBatch(f, b))} aria-label={productLabel(b)} />
                    </td>
                    <td>{productLabel(b)}</td>
                    <td>{b.batch_number || none}</td>
                    <td>{b.quantity_current}</td>
                    <td>
                      {item && (
                        <input
                          type="number"
                          className="app-input wh-qty-input"
                          min={1}
                          max={b.quantity_current}
                          value={item.quantity}
                          onChange={(e) => setForm((f) => setItemQuantity(f, b.id, e.target.value))}
                        />
                      )}
                    </td>
                  </tr>
                );
              })}
            </PlainTable>
          </div>
        )}
        {form.items.length > 0 && (
          <p className="wh-summary" data-testid="return-summary">
            {t('warehouse.supplierReturns.total')}: <strong>{groupedMoney(returnTotal(form.items), i18n.language)}</strong> · {form.items.length}{' '}
            {t('warehouse.supplierReturns.items')}
          </p>
        )}
      </div>
    </Modal>
  );
}
