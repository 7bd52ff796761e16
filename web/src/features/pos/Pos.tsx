// The till: one cash session of the signed-in cashier, its carts, search, checkout, receipts,
// returns and history.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Banknote, Clock, Keyboard, List, Plus, Printer, RotateCcw, ShoppingCart, Trash2, Undo2, LogOut } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { useAuth } from '../../lib/auth';
import { Button, IconAction } from '../../components/Button';
import { choiceClass } from '../../components/ChoiceButtons';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { useToast } from '../../components/Toast';
import {
  clearPosWorkspaceState,
  closeSession,
  createSale,
  getAccounts,
  getActiveSession,
  getCustomers,
  getPaymentMethods,
  getPosSubstitutes,
  getTenantSettings,
  getVavaraziLogo,
  openSession,
  searchProductsPos,
} from '../../lib/api';
import type { Customer, PaymentMethod, PosSession, SaleDetail } from '../../lib/commands.gen';
import { todayUtc } from '../../lib/format';
import { formatMoney } from '../../lib/money';
import { EMPTY_HEADING, storeHeading } from '../../lib/storeHeading';
import { currentBranchId } from '../../lib/scope';
import { useSaving } from '../../lib/useSaving';
import { NO_SESSION } from './cartState';
import { checkoutRefusal, figuresOf, saleRequest } from './checkout';
import { Checkout } from './Checkout';
import { addProduct, scannerHit, shownStock, type PosProduct } from './lines';
import { typingTarget } from './NumberPad';
import { PosReceipt, type ReceiptVavarazi } from './PosReceipt';
import { printReceipt, readReceiptPrefs, writeReceiptPrefs, type ReceiptPreferences } from './receipt';
import { ReceiptCustomizer, type ReceiptTexts } from './ReceiptCustomizer';
import { ReturnDialog } from './ReturnDialog';
import { CartTable, SearchField, SearchResults } from './SearchAndCart';
import { CloseSessionDialog, OpenSessionDialog } from './SessionDialogs';
import { SessionHistory } from './SessionHistory';
import { useWorkspace } from './useWorkspace';
import './pos.css';

type Dialog = 'open' | 'close' | 'history' | 'return' | 'customizer' | null;

const EMPTY_VZ: ReceiptVavarazi = { ...EMPTY_HEADING, logo: null };

// The commands of an open session, each opening its dialog.
const SESSION_ACTIONS = [
  ['pos.receiptCustomizerTitle', Printer, 'customizer'],
  ['pos.returns', Undo2, 'return'],
  ['pos.history', RotateCcw, 'history'],
  ['pos.closeSession', LogOut, 'close'],
] as const;

export function Pos() {
  const { t } = useTranslation();
  const { user, role, permissions } = useAuth();
  const userId = user?.id ?? '';
  const { toast, showToast, showError } = useToast();
  const branchId = currentBranchId();
  const { saving, run: runSale } = useSaving(showError);
  const { saving: busy, run: runSession } = useSaving(showError);

  const [session, setSession] = useState<PosSession | null>(null);
  const [loading, setLoading] = useState(true);
  const [customers, setCustomers] = useState<Customer[]>([]);
  const [methods, setMethods] = useState<PaymentMethod[]>([]);
  const [vz, setVz] = useState<ReceiptVavarazi>(EMPTY_VZ);
  const [vzReady, setVzReady] = useState(false);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [prefs, setPrefs] = useState<ReceiptPreferences>(() => readReceiptPrefs());
  const [printing, setPrinting] = useState<SaleDetail | null>(null);

  const ws = useWorkspace(session?.id ?? NO_SESSION, t('pos.cartLabel'));
  const cart = ws.active;
  const figures = useMemo(() => figuresOf(cart), [cart]);

  const [search, setSearch] = useState('');
  const [results, setResults] = useState<PosProduct[]>([]);
  const [highlight, setHighlight] = useState(-1);
  const [subsFor, setSubsFor] = useState<string | null>(null);
  const [subs, setSubs] = useState<PosProduct[]>([]);
  const [subsLoading, setSubsLoading] = useState(false);
  const [selected, setSelected] = useState<string | null>(null);
  const [padFor, setPadFor] = useState<string | null>(null);
  const [rxOpen, setRxOpen] = useState(false);
  const [rxText, setRxText] = useState('');
  const [showParked, setShowParked] = useState(false);
  const [deleting, setDeleting] = useState<string | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const searchTicket = useRef(0);
  const loadTicket = useRef(0);

  useEffect(() => writeReceiptPrefs(prefs), [prefs]);

  const reload = useCallback(
    async (report = false) => {
      const mine = ++loadTicket.current;
      setLoading(true);
      try {
        const [s, c, m, st] = await Promise.all([
          getActiveSession(branchId, userId),
          getCustomers('', true, null),
          getPaymentMethods(true),
          getTenantSettings(),
        ]);
        if (mine !== loadTicket.current) return;
        setSession(s ?? null);
        setCustomers(c);
        setMethods(m);
        setVz((v) => ({ ...v, ...storeHeading(st) }));
      } catch (e) {
        if (mine !== loadTicket.current) return;
        setSession(null);
        if (report) {
          showError(e);
          throw e;
        }
      } finally {
        if (mine === loadTicket.current) setLoading(false);
      }
    },
    [branchId, userId, showError],
  );

  useEffect(() => {
    void reload();
    let live = true;
    // The logo loads once with the screen, so the first receipt does not wait for it.
    getVavaraziLogo()
      .then((logo) => live && setVz((v) => ({ ...v, logo: typeof logo === 'string' && logo ? logo : null })))
      .catch(() => undefined)
      .finally(() => live && setVzReady(true));
    return () => {
      live = false;
    };
  }, [reload]);

  // Loading another cart drops the line selection.
  useEffect(() => {
    setSelected(null);
    setPadFor(null);
  }, [cart.id]);

  // Search: 300 ms after the last change; only the answer for the current text is applied.
  useEffect(() => {
    const mine = ++searchTicket.current;
    const text = search;
    if (text.trim() === '') {
      setResults([]);
      return;
    }
    const timer = window.setTimeout(() => {
      searchProductsPos(branchId, text).then(
        (r) => {
          if (mine !== searchTicket.current) return;
          setResults(r);
          const hit = scannerHit(text, r, todayUtc());
          if (hit) addToCart(hit);
        },
        () => mine === searchTicket.current && setResults([]),
      );
    }, 300);
    return () => window.clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [search, branchId]);

  const closeSearch = () => {
    searchTicket.current++;
    setSearch('');
    setResults([]);
    setHighlight(-1);
    setSubsFor(null);
    setSubs([]);
  };

  const addToCart = (p: PosProduct) => {
    // A dimmed row (nothing the till may sell) does nothing at all, not even clear the search.
    if (shownStock(p, todayUtc()) <= 0) return;
    ws.edit((c) => {
      const next = addProduct(c.cart, p, todayUtc());
      return next ? { cart: next } : {};
    });
    closeSearch();
    searchRef.current?.focus();
  };

  const toggleSubs = (p: PosProduct) => {
    if (subsFor === p.product_id) {
      setSubsFor(null);
      setSubs([]);
      return;
    }
    setSubsFor(p.product_id);
    setSubsLoading(true);
    getPosSubstitutes(branchId, p.product_id)
      .then(setSubs, () => setSubs([]))
      .finally(() => setSubsLoading(false));
  };

  const step = (batchId: string, delta: 1 | -1, removeAtOne = false) =>
    ws.edit((c) => {
      const l = c.cart.find((x) => x.batch_id === batchId);
      if (!l) return {};
      const q = l.quantity + delta;
      if (q <= 0) return removeAtOne ? { cart: c.cart.filter((x) => x.batch_id !== batchId) } : {};
      if (q > l.max_quantity) return {};
      return { cart: c.cart.map((x) => (x.batch_id === batchId ? { ...x, quantity: q } : x)) };
    });
  const removeLine = (batchId: string) => {
    ws.edit((c) => ({ cart: c.cart.filter((x) => x.batch_id !== batchId) }));
    if (selected === batchId) setSelected(null);
  };

  const clearCart = () => {
    ws.clearActive();
    setSelected(null);
    setHighlight(-1);
    setRxOpen(false);
    setRxText('');
  };

  const sendSale = (pharmacist: string | null) => {
    if (!session) return;
    void runSale(async () => {
      const req = saleRequest(cart, figures, pharmacist);
      const sale = await createSale({ branchId, sessionId: session.id, cashierId: userId, ...req });
      setPrinting(sale);
      clearCart();
      showToast(t('pos.saleSuccess'));
      void reload();
    });
  };

  const complete = () => {
    if (!session || cart.cart.length === 0 || saving) return;
    const refusal = checkoutRefusal(cart, figures);
    if (refusal) {
      showToast(t(refusal), 'danger');
      return;
    }
    if (figures.hasPrescription) {
      setRxOpen(true);
      return;
    }
    sendSale(null);
  };

  // A held sale prints 200 ms after its reply, once the pharmacy values have arrived.
  useEffect(() => {
    if (!printing || !vzReady) return;
    const timer = window.setTimeout(() => {
      printReceipt();
      setPrinting(null);
    }, 200);
    return () => window.clearTimeout(timer);
  }, [printing, vzReady]);

  const keyState = useRef({ complete, dialog, padFor, results, highlight, selected, rxOpen });
  keyState.current = { complete, dialog, padFor, results, highlight, selected, rxOpen };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const k = keyState.current;
      if (k.dialog === 'return' || k.dialog === 'close' || k.dialog === 'open' || k.padFor) return;
      const act = (fn: () => void) => {
        e.preventDefault();
        fn();
      };
      if (e.key === 'F12')
        return act(() => {
          // A typed amount reaches the cart when its field loses the focus: let it, then complete.
          const typing = document.activeElement;
          if (typing instanceof HTMLInputElement && typing !== searchRef.current) {
            typing.blur();
            window.setTimeout(() => keyState.current.complete(), 0);
            return;
          }
          k.complete();
        });
      if (e.key === 'F3') return act(() => searchRef.current?.focus());
      if (e.key === 'F6') return act(() => ws.edit({ paymentMethod: 'cash', paymentMethodId: '' }));
      if (e.key === 'F7')
        return act(() => {
          const first = methodsRef.current.find((m) => m.method_type === 'bank_transfer' && m.is_active);
          ws.edit({ paymentMethod: 'bank_transfer', paymentMethodId: first?.id ?? '' });
        });
      if (e.key === 'F8') return act(() => ws.edit({ paymentMethod: 'credit', paymentMethodId: '' }));
      const focus = document.activeElement;
      if (focus === searchRef.current) {
        if (e.key === 'ArrowDown') return act(() => setHighlight((h) => Math.min(h + 1, k.results.length - 1)));
        if (e.key === 'ArrowUp') return act(() => setHighlight((h) => Math.max(h - 1, 0)));
        if (e.key === 'Enter' && k.results.length > 0) return act(() => addToCart(k.results[k.highlight >= 0 ? k.highlight : 0]));
        if (e.key === 'Escape')
          return act(() => {
            closeSearch();
            searchRef.current?.blur();
          });
        return;
      }
      if (typingTarget(focus)) return;
      if (e.key === 'Escape') return act(() => (k.results.length > 0 ? closeSearch() : setSelected(null)));
      if ((e.key === 'Delete' || e.key === 'Backspace') && !e.ctrlKey && k.selected) return act(() => removeLine(k.selected as string));
      if (e.key === 'Delete' && e.ctrlKey) return act(() => clearCart());
      if ((e.key === '+' || e.code === 'NumpadAdd') && k.selected) return act(() => step(k.selected as string, 1));
      if ((e.key === '-' || e.code === 'NumpadSubtract') && k.selected) return act(() => step(k.selected as string, -1, true));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const methodsRef = useRef(methods);
  methodsRef.current = methods;

  const doOpen = (opening: number) =>
    void runSession(async () => {
      const accounts = await getAccounts(branchId);
      const acc = accounts.find((a) => a.is_default) ?? accounts[0];
      if (!acc) {
        showToast(t('common.error'), 'danger');
        return;
      }
      const s = await openSession(branchId, userId, acc.id, opening);
      setSession(s);
      setDialog(null);
    });

  const doClose = (actual: number) => {
    if (!session) return;
    void runSession(async () => {
      await closeSession(session.id, actual);
      clearPosWorkspaceState(session.id).catch(() => undefined);
      setDialog(null);
      setSession(null);
      ws.reset();
      clearCart();
      void reload();
    });
  };

  const park = () => {
    if (!ws.park()) {
      showToast(t('pos.parkRequiresItems'), 'danger');
      return;
    }
    setShowParked(true);
  };

  const reprint = (sale: SaleDetail) => setPrinting(sale);
  const closeRx = () => {
    setRxOpen(false);
    setRxText('');
  };
  const canSettings = permissions.includes('settings');
  const canCustomers = permissions.includes('customers');

  const receipt = printing ? <PosReceipt sale={printing} prefs={prefs} cashier={user?.full_name ?? ''} vz={vz} /> : null;

  const history =
    dialog === 'history' ? (
      <SessionHistory
        branchId={branchId}
        userId={userId}
        roleName={role?.name ?? null}
        onClose={() => setDialog(null)}
        onReprint={reprint}
        onError={showError}
      />
    ) : null;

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
            <Button onClick={() => setDialog('open')} data-testid="pos-open-session">
              {t('pos.openSession')}
            </Button>
            <Button variant="secondary" onClick={() => setDialog('history')}>
              <Clock size={16} aria-hidden="true" /> {t('pos.history')}
            </Button>
          </div>
        </div>
        {dialog === 'open' && <OpenSessionDialog busy={busy} onClose={() => setDialog(null)} onConfirm={doOpen} />}
        {history}
        {toast}
        {receipt}
      </div>
    );

  return (
    <div className="pos-screen pos-open">
      <div className="pos-left">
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
            <button type="button" className="pos-park" onClick={park} data-testid="pos-park">
              {t('pos.parkSale')}
            </button>
            <button type="button" className="pos-tab" onClick={() => setShowParked((s) => !s)} data-testid="pos-parked-toggle">
              <List size={14} aria-hidden="true" /> {t('pos.parkedSales')}
              {ws.ws.parked.length > 0 && <span className="pos-count">{ws.ws.parked.length}</span>}
            </button>
          </div>
        </div>
        {showParked && (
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
                        <IconAction label={t('common.delete')} onClick={() => setDeleting(c.id)}>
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
        )}
        <div className="pos-search-wrap">
          <SearchField
            ref={searchRef}
            value={search}
            onChange={(v) => {
              setSearch(v);
              setHighlight(-1);
            }}
          />
          <SearchResults
            results={results}
            cart={cart.cart}
            today={todayUtc()}
            highlight={highlight}
            subsFor={subsFor}
            subs={subs}
            subsLoading={subsLoading}
            onAdd={addToCart}
            onToggleSubs={toggleSubs}
          />
        </div>
        <div className="pos-strip">
          <span data-testid="pos-line-count">{`${cart.cart.length} ${t('pos.items')}`}</span>
          <Button variant="ghost" size="sm" onClick={clearCart} disabled={cart.cart.length === 0}>
            {t('pos.clear')}
          </Button>
        </div>
        <div className="app-card pos-cart-card">
          <CartTable
            lines={cart.cart}
            selected={selected}
            padFor={padFor}
            now={new Date()}
            onSelect={setSelected}
            onStep={(id, d) => step(id, d)}
            onSetQty={(id, q) => ws.edit((c) => ({ cart: c.cart.map((x) => (x.batch_id === id ? { ...x, quantity: q } : x)) }))}
            onRemove={removeLine}
            onTogglePad={setPadFor}
          />
        </div>
        <div className="pos-hints">
          <Keyboard size={14} aria-hidden="true" />
          <span>{`F12: ${t('pos.save')}`}</span>
          <span>{`F3: ${t('pos.focusSearch')}`}</span>
          <span>{`F6/F7/F8: ${t('pos.paymentMethod')}`}</span>
          <span>{`${t('pos.kbSelect')}: ${t('pos.kbDelete')}`}</span>
          <span>{`+/-: ${t('pos.kbQty')}`}</span>
          <span>{`Ctrl+Del: ${t('pos.clear')}`}</span>
        </div>
      </div>
      <div className="pos-right">
        <div className="app-card pos-session" data-testid="pos-session">
          <div>
            <div className="pos-caption">{t('pos.session')}</div>
            <div data-testid="pos-session-figures">{`${t('pos.salesCount')}: ${session.sales_count} | ${formatMoney(session.total_sales)}`}</div>
          </div>
          <div className="pos-session-actions">
            {SESSION_ACTIONS.map(([label, Icon, d]) => (
              <IconAction key={d} label={t(label)} onClick={() => setDialog(d)}>
                <Icon size={16} aria-hidden="true" />
              </IconAction>
            ))}
          </div>
        </div>
        <Checkout
          cart={cart}
          figures={figures}
          customers={customers}
          methods={methods}
          saving={saving}
          padActive={!padFor}
          canAddCustomer={canCustomers}
          onEdit={ws.edit}
          onComplete={complete}
          onCustomersChanged={() =>
            getCustomers('', true, null).then(setCustomers, (e: unknown) => {
              console.error('[POS] getCustomers failed:', e);
            })
          }
        />
      </div>
      {dialog === 'close' && <CloseSessionDialog parked={ws.ws.parked.length} busy={busy} onClose={() => setDialog(null)} onConfirm={doClose} />}
      {dialog === 'return' && <ReturnDialog session={session} userId={userId} onClose={() => setDialog(null)} onDone={() => reload(true)} />}
      {dialog === 'customizer' && (
        <ReceiptCustomizer
          prefs={prefs}
          texts={{ header: vz.header, footer: vz.footer, printLogo: vz.printLogo }}
          canEditSettings={canSettings}
          onClose={() => setDialog(null)}
          onError={(m) => showToast(m, 'danger')}
          onSaved={(p, x: ReceiptTexts | null) => {
            setPrefs(p);
            if (x) setVz((v) => ({ ...v, header: x.header, footer: x.footer, printLogo: x.printLogo }));
            setDialog(null);
            showToast(t('pos.receiptCustomizerSaved'));
          }}
        />
      )}
      {history}
      {rxOpen && (
        <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && closeRx()}>
          <div className="app-card modal modal-sm" role="dialog" aria-modal="true" aria-label={t('pos.rxTitle')} data-testid="rx-dialog">
            <header className="modal-head">
              <h2 className="modal-title">{t('pos.rxTitle')}</h2>
            </header>
            <div className="modal-body">
              <p>{t('pos.rxHint')}</p>
              <label className="field-label" htmlFor="rx-pharmacist-id">
                {t('pos.rxPharmacistId')}
              </label>
              <input
                id="rx-pharmacist-id"
                className="app-input"
                autoFocus
                placeholder={t('pos.rxPharmacistPlaceholder')}
                value={rxText}
                onChange={(e) => setRxText(e.target.value)}
              />
            </div>
            <div className="modal-foot">
              <Button variant="secondary" onClick={closeRx}>
                {t('common.cancel')}
              </Button>
              <Button onClick={() => sendSale(rxText.trim())} disabled={rxText.trim() === ''} loading={saving} data-testid="rx-confirm">
                {t('pos.rxConfirm')}
              </Button>
            </div>
          </div>
        </div>
      )}
      <ConfirmDialog
        open={deleting !== null}
        title={t('common.deleteWorkspace')}
        message={t('common.deleteWorkspaceConfirm')}
        onConfirm={() => {
          if (deleting) ws.removeParked(deleting);
          setDeleting(null);
        }}
        onCancel={() => setDeleting(null)}
      />
      {toast}
      {receipt}
    </div>
  );
}
