// The search field with its results and substitutes, and the cart table.
import { forwardRef } from 'react';
import { AlertTriangle, Minus, Plus, Search, ShoppingCart, X } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { StatusBadge } from '../../components/StatusBadge';
import { formatMoney } from '../../lib/money';
import type { PosCartLine } from './cartState';
import { expiryBadge, inCartQty, shownStock, type PosProduct } from './lines';
import { NumberPad } from './NumberPad';

// The field the scanner types into, with the last scan's message beside it.
export const SearchField = forwardRef<HTMLInputElement, { value: string; notice?: string; onChange: (v: string) => void }>(function SearchField(
  { value, notice, onChange },
  ref,
) {
  const { t } = useTranslation();
  return (
    <div className={notice ? 'pos-search pos-search-notice' : 'pos-search'}>
      <Search size={18} aria-hidden="true" />
      <input
        ref={ref}
        className="app-input"
        data-testid="pos-search"
        value={value}
        placeholder={`${t('pos.searchProduct')} — F3`}
        onChange={(e) => onChange(e.target.value)}
        autoComplete="off"
        aria-describedby={notice ? 'pos-scan-notice' : undefined}
      />
      {notice && (
        <span id="pos-scan-notice" className="pos-notice" role="status" data-testid="pos-scan-notice">
          <AlertTriangle size={14} aria-hidden="true" />
          {notice}
        </span>
      )}
    </div>
  );
});

export function SearchResults({
  results,
  cart,
  today,
  highlight,
  subsFor,
  subs,
  subsLoading,
  onAdd,
  onToggleSubs,
}: {
  results: PosProduct[];
  cart: PosCartLine[];
  today: string;
  highlight: number;
  subsFor: string | null;
  subs: PosProduct[];
  subsLoading: boolean;
  onAdd: (p: PosProduct) => void;
  onToggleSubs: (p: PosProduct) => void;
}) {
  const { t } = useTranslation();
  if (results.length === 0) return null;
  return (
    <div className="pos-results" data-testid="pos-results">
      {results.map((p, i) => {
        const inCart = inCartQty(cart, p.product_id);
        const available = Math.max(0, shownStock(p, today) - inCart);
        const out = available === 0;
        return (
          <div key={p.product_id} className="pos-result-wrap">
            <div
              role="button"
              tabIndex={-1}
              className={`pos-result${out ? ' pos-dim' : ''}${i === highlight ? ' pos-highlight' : ''}`}
              onClick={() => !out && onAdd(p)}
              data-testid="pos-result"
            >
              <span className="pos-strong">{p.product_name}</span>
              <span className="pos-result-side">
                <span>{formatMoney(p.sale_price)}</span>
                {out ? (
                  <StatusBadge variant="danger">{t('pos.outOfStock')}</StatusBadge>
                ) : (
                  <span className="pos-muted">{`${t('pos.availableToSell', { count: available })}${inCart > 0 ? ` (${t('pos.inCart')}: ${inCart})` : ''}`}</span>
                )}
                {!out && available <= 5 && <StatusBadge variant="warning">{t('pos.lowStockAlert')}</StatusBadge>}
                {out && (
                  <button
                    type="button"
                    className="pos-chip"
                    onClick={(e) => {
                      e.stopPropagation();
                      onToggleSubs(p);
                    }}
                  >
                    {t('pos.substitutes')}
                  </button>
                )}
              </span>
            </div>
            {subsFor === p.product_id && (
              <div className="pos-subs">
                {subsLoading ? (
                  <span className="pos-muted">{t('common.loading')}</span>
                ) : subs.length === 0 ? (
                  <span className="pos-muted">{t('products.noSubstitutes')}</span>
                ) : (
                  subs.map((s) => {
                    const stock = shownStock(s, today);
                    return (
                      <button key={s.product_id} type="button" className={stock > 0 ? 'pos-sub' : 'pos-sub pos-dim'} onClick={() => stock > 0 && onAdd(s)}>
                        <span>{s.product_name}</span>
                        {stock > 0 ? (
                          <span className="pos-ok">{`${t('pos.available')}: ${stock}`}</span>
                        ) : (
                          <span className="pos-bad">{t('pos.outOfStock')}</span>
                        )}
                      </button>
                    );
                  })
                )}
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}

export function CartTable({
  lines,
  selected,
  padFor,
  now,
  onSelect,
  onStep,
  onSetQty,
  onRemove,
  onTogglePad,
}: {
  lines: PosCartLine[];
  selected: string | null;
  padFor: string | null;
  now: Date;
  onSelect: (batchId: string) => void;
  onStep: (batchId: string, delta: 1 | -1) => void;
  onSetQty: (batchId: string, qty: number) => void;
  onRemove: (batchId: string) => void;
  onTogglePad: (batchId: string | null) => void;
}) {
  const { t } = useTranslation();
  if (lines.length === 0)
    return (
      <div className="pos-empty-cart" data-testid="pos-cart-empty">
        <ShoppingCart size={36} aria-hidden="true" />
        <div className="pos-strong">{t('pos.emptyCart')}</div>
        <div className="pos-muted">{t('pos.emptyCartHint')}</div>
      </div>
    );
  return (
    <div className="pos-cart-scroll">
      <table className="pos-cart" data-testid="pos-cart">
        <thead>
          <tr>
            <th>{t('pos.product')}</th>
            <th>{t('pos.price')}</th>
            <th>{t('pos.quantity')}</th>
            <th>{t('pos.total')}</th>
            <th aria-label={t('pos.remove')} />
          </tr>
        </thead>
        <tbody>
          {lines.map((l) => {
            const badge = expiryBadge(l.expiry_date, now);
            return (
              <tr key={l.batch_id} className={selected === l.batch_id ? 'pos-selected' : undefined} onClick={() => onSelect(l.batch_id)} data-testid="pos-line">
                <td>
                  <div>{l.product_name}</div>
                  <div className="pos-badges">
                    {l.max_quantity - l.quantity <= 2 && <StatusBadge variant="warning">{t('pos.lowStockAlert')}</StatusBadge>}
                    {badge?.kind === 'expired' && <StatusBadge variant="danger">{t('pos.expired')}</StatusBadge>}
                    {badge?.kind === 'soon' && <StatusBadge variant="warning">{t('pos.expiresInDays', { days: badge.days })}</StatusBadge>}
                  </div>
                </td>
                <td className="pos-num">{formatMoney(l.unit_price)}</td>
                <td className="pos-qty-cell">
                  <div className="pos-qty">
                    <button type="button" className="pos-qty-btn" aria-label="-" onClick={() => onStep(l.batch_id, -1)}>
                      <Minus size={14} aria-hidden="true" />
                    </button>
                    <button
                      type="button"
                      className="pos-qty-value"
                      data-testid="pos-qty"
                      onClick={() => onTogglePad(padFor === l.batch_id ? null : l.batch_id)}
                    >
                      {l.quantity}
                    </button>
                    <button type="button" className="pos-qty-btn" aria-label="+" onClick={() => onStep(l.batch_id, 1)}>
                      <Plus size={14} aria-hidden="true" />
                    </button>
                  </div>
                  {padFor === l.batch_id && (
                    <div className="pos-qty-pad" onClick={(e) => e.stopPropagation()}>
                      <NumberPad
                        initialValue={l.quantity}
                        max={l.max_quantity}
                        decimals={0}
                        onConfirm={(v) => {
                          onSetQty(l.batch_id, Math.max(1, Math.min(l.max_quantity, Math.round(v))));
                          onTogglePad(null);
                        }}
                        onCancel={() => onTogglePad(null)}
                      />
                    </div>
                  )}
                </td>
                <td className="pos-num pos-strong">{formatMoney(l.quantity * l.unit_price)}</td>
                <td>
                  <button type="button" className="pos-remove" aria-label={t('pos.remove')} onClick={() => onRemove(l.batch_id)}>
                    <X size={14} aria-hidden="true" />
                  </button>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
