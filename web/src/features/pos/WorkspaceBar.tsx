// The cart tabs, the park button and the parked carts of the open session.
import { List, Plus, ShoppingCart, Trash2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { IconAction } from '../../components/Button';
import { choiceClass } from '../../components/ChoiceButtons';
import type { Till } from './useTill';
import { choiceClass } from '../../components/ChoiceButtons';

export function WorkspaceBar({ till }: { till: Till }) {
  const { t } = useTranslation();
  const { ws, cart, dispatch } = till;
  return (
    <div className="pos-workspace" data-testid="pos-workspace">
      <div className="pos-tabs">
        {ws.ws.active.map((c) => (
          <button key={c.id} type="button" className={choiceClass('pos-tab', c.id === cart.id)} onClick={() => ws.switchTo(c.id)} data-testid="pos-tab">
            <ShoppingCart size={14} aria-hidden="true" />
            <span>{c.name}</span>
            {c.cart.length > 0 && <span className="pos-count">{c.cart.length}</span>}
          </button>
        ))}
        <button type="button" className="pos-tab pos-tab-new" onClick={ws.addCart} data-testid="pos-new-cart">
          <Plus size={14} aria-hidden="true" /> {t('pos.newCart')}
        </button>
      </div>
      <div className="pos-tabs">
        <button type="button" className="pos-park" onClick={till.park} data-testid="pos-park">
          {t('pos.parkSale')}
        </button>
        <button type="button" className="pos-tab" onClick={() => dispatch({ type: 'parkedShown', shown: 'toggle' })} data-testid="pos-parked-toggle">
          <List size={14} aria-hidden="true" /> {t('pos.parkedSales')}
          {ws.ws.parked.length > 0 && <span className="pos-count">{ws.ws.parked.length}</span>}
        </button>
      </div>
    </div>
  );
}

export function ParkedCarts({ till }: { till: Till }) {
  const { t } = useTranslation();
  const { ws, dispatch } = till;
  return (
    <div className="app-card pos-parked" data-testid="pos-parked">
      <div className="pos-strong">{t('pos.parkedSales')}</div>
      <div className="pos-muted pos-small">{t('pos.parkedSalesHint')}</div>
      {ws.ws.parked.length === 0 ? (
        <div className="pos-muted">{t('pos.noParkedSales')}</div>
      ) : (
        <div className="pos-parked-grid">
          {ws.ws.parked.map((c) => (
            <div key={c.id} className="pos-parked-card" data-testid="pos-parked-card">
              <div className="pos-row">
                <button type="button" className="pos-link" onClick={() => ws.restore(c.id)}>
                  {c.name}
                </button>
                <span>
                  <button type="button" className="pos-chip" onClick={() => ws.restore(c.id)} data-testid="pos-restore">
                    {t('pos.restoreSale')}
                  </button>
                  <IconAction label={t('common.delete')} onClick={() => dispatch({ type: 'deleting', id: c.id })}>
                    <Trash2 size={14} aria-hidden="true" />
                  </IconAction>
                </span>
              </div>
              <div className="pos-muted pos-small">
                {`${c.cart.length} ${t('pos.items')}`} {c.parkedAt ? new Date(c.parkedAt).toLocaleTimeString() : ''}
              </div>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
