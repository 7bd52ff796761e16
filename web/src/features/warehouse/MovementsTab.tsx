// The branch's stock journal, newest first, filtered by type and by day.
import { DayField } from '../../components/DayInput';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { FilterBar } from '../../components/FilterBar';
import { DataTable, type Column } from '../../components/DataTable';
import { ListState } from '../../components/ListState';
import { Select } from '../../components/Select';
import { getStockMovements } from '../../lib/api';
import { errorText } from '../../lib/errors';
import { formatDate } from '../../lib/format';
import { currentBranchId } from '../../lib/scope';
import { MOVEMENT_TYPES, movementDelta, movementTone, typeWords, type StockMovement } from './warehouseModel';
import { ErrorLine } from './ErrorLine';

const NO_FILTERS = { movementType: '', dateFrom: '', dateTo: '' };

export function MovementsTab() {
  const { t } = useTranslation();
  const [filters, setFilters] = useState(NO_FILTERS);
  const [rows, setRows] = useState<StockMovement[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const ticket = useRef(0);

  // An answer for older filters than the latest is dropped.
  useEffect(() => {
    const mine = ++ticket.current;
    setLoading(true);
    setError(null);
    getStockMovements(currentBranchId(), { ...filters, limit: 500 }).then(
      (list) => {
        if (mine !== ticket.current) return;
        setRows(list);
        setLoading(false);
      },
      (e: unknown) => {
        if (mine !== ticket.current) return;
        setError(errorText(e, t('common.error')));
        setRows([]);
        setLoading(false);
      },
    );
  }, [filters, t]);

  const none = t('common.none');
  const typeLabel = (type: string) => t(`warehouse.movements.${type}`, { defaultValue: typeWords(type) });
  const columns: Column<StockMovement>[] = [
    { key: 'date', header: t('warehouse.movements.date'), cell: (m) => formatDate(m.created_at), className: 'wh-nowrap' },
    { key: 'product', header: t('warehouse.movements.product'), cell: (m) => m.product_name, truncate: (m) => m.product_name },
    { key: 'batch', header: t('warehouse.movements.batch'), cell: (m) => m.batch_number || none },
    {
      key: 'type',
      header: t('warehouse.movements.type'),
      cell: (m) => <span className={`wh-pill wh-tone-${movementTone(m.movement_type)}`}>{typeLabel(m.movement_type)}</span>,
    },
    {
      key: 'change',
      header: t('warehouse.movements.qtyChange'),
      cell: (m) => {
        const d = movementDelta(m);
        return (
          <span className={`wh-delta wh-delta-${d.tone}`} data-testid="movement-change">
            {d.text}
          </span>
        );
      },
      className: 'wh-num',
    },
    { key: 'before', header: t('warehouse.movements.before'), cell: (m) => m.quantity_before, className: 'wh-num' },
    { key: 'after', header: t('warehouse.movements.after'), cell: (m) => m.quantity_after, className: 'wh-num' },
    {
      key: 'reference',
      header: t('warehouse.movements.reference'),
      cell: (m) => (m.reference_type ? t(`warehouse.references.${m.reference_type}`, { defaultValue: typeWords(m.reference_type) }) : none),
    },
    { key: 'by', header: t('warehouse.movements.by'), cell: (m) => m.created_by_name },
  ];

  const set = (patch: Partial<typeof NO_FILTERS>) => setFilters((f) => ({ ...f, ...patch }));
  return (
    <section className="wh-tab-body" data-testid="tab-movements">
      <FilterBar labelled>
        <Select
          id="wh-movement-type"
          label={t('warehouse.movements.type')}
          value={filters.movementType}
          onChange={(e) => set({ movementType: e.target.value })}
          options={[{ value: '', label: t('warehouse.movements.allTypes') }, ...MOVEMENT_TYPES.map((m) => ({ value: m, label: typeLabel(m) }))]}
          data-testid="movement-type"
        />
        <DayField id="wh-movement-from" label={t('warehouse.movements.from')} value={filters.dateFrom} onChange={(day) => set({ dateFrom: day })} />
        <DayField id="wh-movement-to" label={t('warehouse.movements.to')} value={filters.dateTo} onChange={(day) => set({ dateTo: day })} />
        <Button variant="secondary" onClick={() => setFilters(NO_FILTERS)}>
          {t('common.clear')}
        </Button>
      </FilterBar>
      <ErrorLine text={error} />
      <ListState
        loading={loading}
        empty={rows.length === 0 && !error}
        emptyTitle={t('warehouse.movements.noMovements')}
        emptyHint={t('warehouse.movements.type')}
        boxClassName="app-card"
      >
        <DataTable columns={columns} rows={rows} rowKey={(m) => m.id} className="app-panel" testId="movements-table" />
      </ListState>
    </section>
  );
}
