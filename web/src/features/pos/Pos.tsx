// The till: one cash session of the signed-in cashier, its carts, search, checkout, receipts,
// returns and history. The state and its moves are useTill's; this file lays them out.
import { Banknote, Clock, Keyboard, LogOut, Printer, RotateCcw, Undo2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { Button, IconAction } from '../../components/Button';
import { getCustomers } from '../../lib/api';
import { todayUtc } from '../../lib/format';
import { formatMoney } from '../../lib/money';
import { Checkout } from './Checkout';
import { PosReceipt } from './PosReceipt';
import { CartTable, SearchField, SearchResults } from './SearchAndCart';
import { OpenSessionDialog } from './SessionDialogs';
import { noticeText } from './till';
import { HistoryPanel, TillDialogs } from './TillDialogs';
import { useTill, type Till } from './useTill';
import { ParkedCarts, WorkspaceBar } from './WorkspaceBar';
import './pos.css';

// The commands of an open session, each opening its dialog.
const SESSION_ACTIONS = [
  ['pos.receiptCustomizerTitle', Printer, 'customizer'],
  ['pos.returns', Undo2, 'return'],
  ['pos.history', RotateCcw, 'history'],
  ['pos.closeSession', LogOut, 'close'],
] as const;

export function Pos() {
  const till = useTill();
  const { t } = useTranslation();
  const { state, session, loading, toast } = till;

  const receipt = state.printing ? <PosReceipt sale={state.printing} prefs={till.prefs} cashier={till.user?.full_name ?? ''} vz={till.vz} /> : null;

  if (loading && !session)
    return (
      <div className="pos-screen">
        <div className="app-card pos-loading">{t('common.loading')}</div>
        {toast}
        {receipt}
      </div>
    );

  if (!session)
    return (
      <div className="pos-screen">
        <div className="app-card pos-nosession" data-testid="pos-nosession">
          <Banknote size={40} aria-hidden="true" />
          <h2>{t('pos.noActiveSession')}</h2>
          <p className="pos-muted">{t('pos.openSessionHint')}</p>
          <div className="pos-row-center">
            <Button onClick={() => till.setDialog('open')} data-testid="pos-open-session">
              {t('pos.openSession')}
            </Button>
            <Button variant="secondary" onClick={() => till.setDialog('history')}>
              <Clock size={16} aria-hidden="true" /> {t('pos.history')}
            </Button>
          </div>
        </div>
        {state.dialog === 'open' && <OpenSessionDialog busy={till.busy} onClose={() => till.setDialog(null)} onConfirm={till.doOpen} />}
        <HistoryPanel till={till} />
        {toast}
        {receipt}
      </div>
    );

  return (
    <div className="pos-screen pos-open" ref={till.rootRef}>
      <div className="pos-left">
        <WorkspaceBar till={till} />
        {state.showParked && <ParkedCarts till={till} />}
        <SearchPane till={till} />
        <div className="pos-strip">
          <span data-testid="pos-line-count">{`${till.cart.cart.length} ${t('pos.items')}`}</span>
          <Button variant="ghost" size="sm" onClick={till.clearCart} disabled={till.cart.cart.length === 0}>
            {t('pos.clear')}
          </Button>
        </div>
        <div className="app-card pos-cart-card">
          <CartTable
            lines={till.cart.cart}
            selected={state.selected}
            padFor={state.padFor}
            now={new Date()}
            onSelect={(batchId) => till.dispatch({ type: 'select', batchId })}
            onStep={(id, d) => till.step(id, d)}
            onSetQty={till.setQuantity}
            onRemove={till.removeLine}
            onTogglePad={(batchId) => till.dispatch({ type: 'pad', batchId })}
          />
        </div>
        <KeyHints />
      </div>
      <div className="pos-right">
        <SessionPanel till={till} />
        <Checkout
          cart={till.cart}
          figures={till.figures}
          customers={till.customers}
          methods={till.methods}
          saving={till.saving}
          padActive={!state.padFor}
          canAddCustomer={till.canCustomers}
          onEdit={till.ws.edit}
          onComplete={till.complete}
          onCustomersChanged={() =>
            getCustomers('', true, null).then(till.setCustomers, (e: unknown) => {
              console.error('[POS] getCustomers failed:', e);
            })
          }
        />
      </div>
      <TillDialogs till={till} />
      {toast}
      {receipt}
    </div>
  );
}

function SearchPane({ till }: { till: Till }) {
  const { t } = useTranslation();
  const { state } = till;
  return (
    <div className="pos-search-wrap">
      <SearchField ref={till.searchRef} value={state.search} notice={noticeText(state.notice, t)} onChange={till.typed} />
      <SearchResults
        results={state.results}
        cart={till.cart.cart}
        today={todayUtc()}
        highlight={state.highlight}
        subsFor={state.subsFor}
        subs={state.subs}
        subsLoading={state.subsLoading}
        onAdd={till.addToCart}
        onToggleSubs={till.toggleSubs}
      />
    </div>
  );
}

function SessionPanel({ till }: { till: Till }) {
  const { t } = useTranslation();
  const session = till.session;
  if (!session) return null;
  return (
    <div className="app-card pos-session" data-testid="pos-session">
      <div>
        <div className="pos-caption">{t('pos.session')}</div>
        <div data-testid="pos-session-figures">{`${t('pos.salesCount')}: ${session.sales_count} | ${formatMoney(session.total_sales)}`}</div>
      </div>
      <div className="pos-session-actions">
        {SESSION_ACTIONS.map(([label, Icon, d]) => (
          <IconAction key={d} label={t(label)} onClick={() => till.setDialog(d)}>
            <Icon size={16} aria-hidden="true" />
          </IconAction>
        ))}
      </div>
    </div>
  );
}

function KeyHints() {
  const { t } = useTranslation();
  return (
    <div className="pos-hints">
      <Keyboard size={14} aria-hidden="true" />
      <span>{`F12: ${t('pos.save')}`}</span>
      <span>{`F3: ${t('pos.focusSearch')}`}</span>
      <span>{`F6/F7/F8: ${t('pos.paymentMethod')}`}</span>
      <span>{`${t('pos.kbSelect')}: ${t('pos.kbDelete')}`}</span>
      <span>{`+/-: ${t('pos.kbQty')}`}</span>
      <span>{`Ctrl+Del: ${t('pos.clear')}`}</span>
    </div>
  );
}
