// Products of the branch below their minimum stock, largest shortfall first, each with a shortcut
// to a new purchase for it.
import { useState } from 'react';
import { CircleCheckBig, RefreshCw, ShoppingCart } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';

import { Button } from '../../components/Button';
import { DataTable, type Column } from '../../components/DataTable';
import { SectionHeading } from '../../components/ScreenHeader';
import { getLowStockProducts } from '../../lib/api';
import { errorText } from '../../lib/errors';
import { formatMoney } from '../../lib/money';
import { currentBranchId } from '../../lib/scope';
import { useLatestLoad } from '../../lib/useLatestLoad';
import { productLabel, purchaseHandOver, reorderSummaryKey, type LowStockProduct } from './warehouseModel';
import { ErrorLine } from './ErrorLine';

export function ReorderTab() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [error, setError] = useState('');
  // Each load clears the last one's error first.
  const { data, loading, refresh } = useLatestLoad(
    () => {
      setError('');
      return getLowStockProducts(currentBranchId());
    },
    [t],
    (e) => setError(errorText(e, t('common.error'))),
  );
  const rows = data ?? [];

  const none = t('common.none');
  const columns: Column<LowStockProduct>[] = [
    {
      key: 'product',
      header: t('warehouse.reorder.product'),
      cell: (p) => (
        <div className="wh-product-cell">
          <span>{productLabel(p)}</span>
          {p.barcode && <small>{p.barcode}</small>}
        </div>
      ),
    },
    { key: 'category', header: t('warehouse.reorder.category'), cell: (p) => p.category || none },
    {
      key: 'current',
      header: t('warehouse.reorder.currentQty'),
      cell: (p) => <span className={`wh-pill ${p.current_qty === 0 ? 'wh-tone-red' : 'wh-tone-amber'}`}>{`${p.current_qty} ${p.unit}`}</span>,
    },
    { key: 'min', header: t('warehouse.reorder.minQty'), cell: (p) => p.min_stock_level, className: 'wh-num' },
    {
      key: 'deficit',
      header: t('warehouse.reorder.deficit'),
      cell: (p) => <strong className="wh-delta wh-delta-down">+{p.deficit}</strong>,
      className: 'wh-num',
    },
    {
      key: 'price',
      header: t('warehouse.reorder.lastPrice'),
      cell: (p) => (p.last_purchase_price == null ? none : formatMoney(p.last_purchase_price)),
      className: 'wh-num',
    },
    { key: 'supplier', header: t('warehouse.reorder.supplier'), cell: (p) => p.supplier_name || t('warehouse.reorder.noSupplier') },
  ];

  return (
    <section className="wh-tab-body" data-testid="tab-reorder">
      <SectionHeading className="wh-tab-head" title={t('warehouse.reorder.title')} line={t('warehouse.reorder.subtitle')}>
        <Button variant="secondary" onClick={refresh} data-testid="reorder-refresh">
          <RefreshCw size={16} />
          {t('warehouse.reorder.refresh')}
        </Button>
      </SectionHeading>
      <ErrorLine text={error} box />
      {loading ? (
        <p className="wh-muted">{t('common.loading')}</p>
      ) : rows.length === 0 ? (
        !error && (
          <div className="app-card wh-all-good" data-testid="reorder-empty">
            <CircleCheckBig size={32} />
            <h3>{t('warehouse.reorder.empty')}</h3>
            <p>{t('warehouse.reorder.emptyHint')}</p>
          </div>
        )
      ) : (
        <>
          <p className="wh-strip" data-testid="reorder-summary">
            {t(reorderSummaryKey(rows.length), { count: rows.length })}
          </p>
          <DataTable
            columns={columns}
            rows={rows}
            rowKey={(p) => p.product_id}
            rowAttributes={(p) => ({ 'data-product': p.product_id })}
            className="app-panel"
            testId="reorder-table"
            actions={{
              header: t('warehouse.locations.actions'),
              render: (p) => (
                <Button size="sm" onClick={() => navigate('/purchases/new', { state: purchaseHandOver(p) })}>
                  <ShoppingCart size={14} />
                  {t('warehouse.reorder.createPurchase')}
                </Button>
              ),
            }}
          />
        </>
      )}
    </section>
  );
}
