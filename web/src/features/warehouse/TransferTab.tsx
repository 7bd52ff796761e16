// Moving a product's stock from one storage location to another. The back end picks the batches
// (earliest expiry first) and refuses what it cannot move; this panel only gathers the request.
import { useEffect, useRef, useState } from 'react';
import { ArrowLeftRight, Search, X } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { useAuth } from '../../lib/auth';
import { Button } from '../../components/Button';
import { Input } from '../../components/Input';
import { Select } from '../../components/Select';
import { useToast } from '../../components/Toast';
import { getLocationBatches, searchProductsPos, transferStock } from '../../lib/api';
import type { PosProduct } from '../../lib/commands.gen';
import { shownName } from '../../lib/format';
import { currentBranchId } from '../../lib/scope';
import { useSaving } from '../../lib/useSaving';
import { useActiveLocations } from './useActiveLocations';
import { parseCount, productLabel, SEARCH_DELAY_MS, SEARCH_HITS, sourceQuantity } from './warehouseModel';

export function TransferTab() {
  const { t } = useTranslation();
  const { user } = useAuth();
  const { toast, showToast, showError } = useToast();
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const locations = useActiveLocations((active) => {
    setFrom(active[0]?.id ?? '');
    setTo(active[1]?.id ?? '');
  });
  const [query, setQuery] = useState('');
  const [hits, setHits] = useState<PosProduct[]>([]);
  const [product, setProduct] = useState<{ id: string; name: string } | null>(null);
  const [qty, setQty] = useState('');
  const { saving: busy, run } = useSaving(showError);
  const ticket = useRef(0);
  // What the chosen product has at the source, read again when either changes or a move is made.
  const [atSource, setAtSource] = useState<number | null>(null);
  const [moved, setMoved] = useState(0);

  useEffect(() => {
    setAtSource(null);
    if (!product || !from) return;
    let live = true;
    getLocationBatches(from).then(
      (batches) => live && setAtSource(sourceQuantity(batches, product.id)),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [product, from, moved]);

  // The search waits for a pause in typing; an answer to an older query than the latest is dropped.
  useEffect(() => {
    const mine = ++ticket.current;
    if (!query.trim()) {
      setHits([]);
      return;
    }
    const timer = setTimeout(() => {
      searchProductsPos(currentBranchId(), query).then(
        (list) => mine === ticket.current && setHits(list.slice(0, SEARCH_HITS)),
        () => mine === ticket.current && setHits([]),
      );
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query]);

  const choose = (p: PosProduct) => {
    setProduct({ id: p.product_id, name: productLabel(p) });
    setQuery('');
    setHits([]);
  };

  const submit = () => {
    const quantity = parseCount(qty);
    if (!product || Number.isNaN(quantity) || quantity <= 0) return;
    void run(async () => {
      await transferStock(currentBranchId(), user?.id ?? '', product.id, from, to, quantity);
      showToast(t('warehouse.transfer.success'));
      setMoved((n) => n + 1);
      setQty('');
      setProduct(null);
      setQuery('');
    });
  };

  const options = locations.map((l) => ({ value: l.id, label: shownName(l) }));
  const ready = product !== null && from !== '' && to !== '' && qty.trim() !== '';
  return (
    <section className="wh-tab-body" data-testid="tab-transfer">
      {toast}
      <div className="app-card wh-panel wh-transfer">
        <h2 className="wh-panel-title">
          <ArrowLeftRight size={18} />
          {t('warehouse.transfer.title')}
        </h2>
        <div className="wh-field">
          <span className="field-label">{t('warehouse.transfer.product')}</span>
          {product ? (
            <div className="wh-chosen" data-testid="transfer-product">
              <span>{product.name}</span>
              <button type="button" className="wh-chosen-clear" aria-label={t('common.remove')} onClick={() => setProduct(null)}>
                <X size={14} />
              </button>
            </div>
          ) : (
            <div className="wh-search">
              <Input
                id="wh-transfer-search"
                placeholder={t('warehouse.movements.filterProduct')}
                value={query}
                onChange={(e) => setQuery(e.target.value)}
                icon={<Search size={16} />}
                autoComplete="off"
              />
              {hits.length > 0 && (
                <ul className="wh-suggestions" role="listbox" data-testid="transfer-hits">
                  {hits.map((p) => (
                    <li key={p.product_id}>
                      <button type="button" onClick={() => choose(p)}>
                        {productLabel(p)}
                      </button>
                    </li>
                  ))}
                </ul>
              )}
            </div>
          )}
        </div>
        <div className="wh-row">
          <Select id="wh-transfer-from" label={t('warehouse.transfer.from')} value={from} onChange={(e) => setFrom(e.target.value)} options={options} />
          <Select
            id="wh-transfer-to"
            label={t('warehouse.transfer.to')}
            value={to}
            onChange={(e) => setTo(e.target.value)}
            options={to === '' ? [{ value: '', label: '' }, ...options] : options}
          />
        </div>
        <Input
          id="wh-transfer-qty"
          type="number"
          min={1}
          placeholder="0"
          label={t('warehouse.transfer.quantity')}
          value={qty}
          onChange={(e) => setQty(e.target.value)}
          helperText={atSource === null ? undefined : t('warehouse.transfer.atSource', { count: atSource })}
        />
        <Button onClick={submit} loading={busy} disabled={!ready} data-testid="transfer-submit">
          {busy ? t('common.loading') : t('warehouse.transfer.submit')}
        </Button>
      </div>
    </section>
  );
}
