// Stock by storage location: the active batches of one location, with disposal of a batch and the
// recall of a batch number across every location and branch.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Search, ShieldBan, Trash } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { useAuth } from '../../lib/auth';
import { Button, IconAction } from '../../components/Button';
import { FilterBar } from '../../components/FilterBar';
import { DataTable, type Column } from '../../components/DataTable';
import { Input } from '../../components/Input';
import { ListState } from '../../components/ListState';
import { Modal, SaveCancelFooter } from '../../components/Modal';
import { Select } from '../../components/Select';
import { useToast } from '../../components/Toast';
import { PlainTable } from '../../components/PlainTable';
import { disposeBatch, getLocationBatches, recallBatch } from '../../lib/api';
import { errorText } from '../../lib/errors';
import { shownName } from '../../lib/format';
import { currentBranchId } from '../../lib/scope';
import { useSaving } from '../../lib/useSaving';
import { batchTotals, disposeProblem, filterBatches, groupedMoney, parseCount, productLabel, type RecalledBatch, type StockBatch } from './warehouseModel';
import { useActiveLocations } from './useActiveLocations';
import { ErrorLine } from './ErrorLine';

export function InventoryTab() {
  const { t, i18n } = useTranslation();
  const [locationId, setLocationId] = useState('');
  const locations = useActiveLocations((active) => setLocationId(active[0]?.id ?? ''));
  const [batches, setBatches] = useState<StockBatch[]>([]);
  const [loading, setLoading] = useState(false);
  const [search, setSearch] = useState('');
  const [disposing, setDisposing] = useState<StockBatch | null>(null);
  const { toast, showToast } = useToast();
  const [recalling, setRecalling] = useState(false);
  const ticket = useRef(0);

  const loadBatches = useCallback((id: string) => {
    const mine = ++ticket.current;
    if (!id) {
      setBatches([]);
      return;
    }
    setLoading(true);
    getLocationBatches(id).then(
      (list) => {
        if (mine !== ticket.current) return;
        setBatches(list);
        setLoading(false);
      },
      () => {
        if (mine !== ticket.current) return;
        setBatches([]);
        setLoading(false);
      },
    );
  }, []);

  useEffect(() => loadBatches(locationId), [locationId, loadBatches]);

  const shown = filterBatches(batches, search);
  const totals = batchTotals(batches);
  const none = t('common.none');
  const columns: Column<StockBatch>[] = [
    { key: 'n', header: '#', cell: (b) => shown.indexOf(b) + 1, className: 'wh-num' },
    { key: 'product', header: t('warehouse.movements.product'), cell: (b) => productLabel(b), truncate: (b) => productLabel(b) },
    { key: 'batch', header: t('warehouse.locations.batch'), cell: (b) => b.batch_number || none },
    { key: 'expiry', header: t('warehouse.locations.expiry'), cell: (b) => (b.expiry_date ? b.expiry_date.slice(0, 10) : none), className: 'wh-nowrap' },
    { key: 'qty', header: t('warehouse.movements.qty'), cell: (b) => b.quantity_current, className: 'wh-num' },
    { key: 'cost', header: t('warehouse.locations.cost'), cell: (b) => groupedMoney(b.unit_cost, i18n.language), className: 'wh-num' },
  ];

  return (
    <section className="wh-tab-body" data-testid="tab-inventory">
      <FilterBar labelled>
        <Select
          id="wh-inventory-location"
          label={t('warehouse.transfer.from')}
          value={locationId}
          onChange={(e) => setLocationId(e.target.value)}
          options={locations.map((l) => ({ value: l.id, label: shownName(l) }))}
          data-testid="inventory-location"
        />
        <Input
          id="wh-inventory-search"
          label={t('common.search')}
          placeholder={t('warehouse.movements.filterProduct')}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          icon={<Search size={16} />}
        />
        <p className="wh-summary" data-testid="inventory-summary">
          {t('warehouse.stockTake.totalItems')}: <strong>{totals.count}</strong> | {t('warehouse.movements.qty')}: <strong>{totals.quantity}</strong>
        </p>
        <Button variant="danger" className="wh-push" onClick={() => setRecalling(true)} data-testid="recall-open">
          <ShieldBan size={16} />
          {t('warehouse.recall.btn')}
        </Button>
      </FilterBar>
      <ListState loading={loading} empty={shown.length === 0} emptyTitle={t('warehouse.inventory.emptyBatches')}>
        <DataTable
          columns={columns}
          rows={shown}
          rowKey={(b) => b.id}
          rowAttributes={(b) => ({ 'data-batch': b.batch_number ?? '' })}
          className="app-panel"
          testId="inventory-table"
          actions={{
            header: t('warehouse.locations.actions'),
            render: (b) => (
              <IconAction label={t('warehouse.dispose.title')} onClick={() => setDisposing(b)}>
                <Trash size={16} />
              </IconAction>
            ),
          }}
        />
      </ListState>
      {disposing && (
        <DisposeDialog
          batch={disposing}
          onClose={() => setDisposing(null)}
          onDone={(qty) => {
            showToast(t('warehouse.dispose.done', { count: qty, batch: disposing.batch_number }));
            setDisposing(null);
            loadBatches(locationId);
          }}
        />
      )}
      {recalling && (
        <RecallDialog
          onClose={() => {
            setRecalling(false);
            loadBatches(locationId);
          }}
        />
      )}
      {toast}
    </section>
  );
}

function DisposeDialog({ batch, onClose, onDone }: { batch: StockBatch; onClose: () => void; onDone: (qty: number) => void }) {
  const { t } = useTranslation();
  const { user } = useAuth();
  const [qty, setQty] = useState('1');
  const [reason, setReason] = useState('');
  const [error, setError] = useState('');
  const { saving: busy, run } = useSaving((e) => setError(errorText(e, t('common.error'))));

  const confirm = () => {
    const problem = disposeProblem(qty, batch.quantity_current);
    if (problem) {
      setError(t(`warehouse.dispose.${problem}`));
      return;
    }
    setError('');
    void run(async () => {
      await disposeBatch(currentBranchId(), user?.id ?? '', batch.id, parseCount(qty), reason === '' ? null : reason);
      onDone(parseCount(qty));
    });
  };

  return (
    <Modal
      title={t('warehouse.dispose.title')}
      subtitle={`${productLabel(batch)} — ${batch.batch_number ?? ''}`}
      onClose={onClose}
      canClose={!busy}
      size="sm"
      testId="dispose-dialog"
      footer={
        <SaveCancelFooter
          onCancel={onClose}
          onSave={confirm}
          saving={busy}
          lockCancel
          saveVariant="danger"
          saveLabel={t('warehouse.dispose.confirm')}
          saveTestId="dispose-confirm"
        />
      }
    >
      <div className="wh-form">
        <Input
          id="wh-dispose-qty"
          type="number"
          min={1}
          max={batch.quantity_current}
          label={`${t('warehouse.dispose.qty')} (${t('warehouse.dispose.available')}: ${batch.quantity_current})`}
          value={qty}
          onChange={(e) => setQty(e.target.value)}
        />
        <Input
          id="wh-dispose-reason"
          label={t('warehouse.dispose.reason')}
          placeholder={t('warehouse.dispose.reasonPlaceholder')}
          value={reason}
          onChange={(e) => setReason(e.target.value)}
        />
        <ErrorLine text={error} testId="dispose-error" />
      </div>
    </Modal>
  );
}

function RecallDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const { user } = useAuth();
  const [number, setNumber] = useState('');
  const [reason, setReason] = useState('');
  const [error, setError] = useState('');
  const [result, setResult] = useState<RecalledBatch[] | null>(null);
  const { saving: busy, run } = useSaving((e) => setError(errorText(e, t('common.error'))));

  const confirm = () => {
    const trimmed = number.trim();
    if (!trimmed) {
      setError(t('common.required'));
      return;
    }
    setError('');
    void run(async () => setResult(await recallBatch(currentBranchId(), user?.id ?? '', trimmed, reason === '' ? null : reason)));
  };

  return (
    <Modal
      title={t('warehouse.recall.title')}
      subtitle={t('warehouse.recall.batchNumberPlaceholder')}
      onClose={onClose}
      canClose={!busy}
      size="md"
      testId="recall-dialog"
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            {t('common.close')}
          </Button>
          {result ? (
            <Button onClick={onClose}>{t('common.done')}</Button>
          ) : (
            <Button variant="danger" onClick={confirm} loading={busy} data-testid="recall-confirm">
              {busy ? t('common.loading') : t('warehouse.recall.confirm')}
            </Button>
          )}
        </>
      }
    >
      <div className="wh-form">
        <Input
          id="wh-recall-number"
          label={t('warehouse.recall.batchNumber')}
          placeholder={t('warehouse.recall.batchNumberPlaceholder')}
          value={number}
          onChange={(e) => {
            setNumber(e.target.value);
            setError('');
            setResult(null);
          }}
        />
        <Input
          id="wh-recall-reason"
          label={t('warehouse.recall.reason')}
          placeholder={t('warehouse.recall.reasonPlaceholder')}
          value={reason}
          onChange={(e) => setReason(e.target.value)}
        />
        <ErrorLine text={error} testId="recall-error" />
        {result && (
          <div className="wh-recall-result" data-testid="recall-result">
            <h3>
              {t('warehouse.recall.preview')} ({result.length})
            </h3>
            {result.length === 0 ? (
              <p className="wh-muted">{t('warehouse.recall.noResults')}</p>
            ) : (
              <PlainTable className="wh-mini-table" headers={[t('warehouse.recall.product'), t('warehouse.recall.location'), t('warehouse.recall.qty')]}>
                {result.map((r) => (
                  <tr key={r.id}>
                    <td>{r.product_name}</td>
                    <td>{r.location_name}</td>
                    <td className="wh-delta-down">{r.quantity_recalled}</td>
                  </tr>
                ))}
              </PlainTable>
            )}
          </div>
        )}
      </div>
    </Modal>
  );
}
