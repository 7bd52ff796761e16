// The till at work: the open session and its lists, the carts, the search and the scanner, the
// sale and its receipt, opening and closing the session. The screen state moves only through
// tillReducer (till.ts); this hook adds the commands, the timers and the focus.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { useAuth } from '../../lib/auth';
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
import { currentBranchId } from '../../lib/scope';
import { EMPTY_HEADING, storeHeading } from '../../lib/storeHeading';
import { useSaving } from '../../lib/useSaving';
import { clearedCart, NO_SESSION, type PosCartLine } from './cartState';
import { checkoutRefusal, figuresOf, saleRequest } from './checkout';
import { addProduct, barcodeShaped, scannerHit, shownStock, type PosProduct } from './lines';
import type { ReceiptVavarazi } from './PosReceipt';
import { printReceipt, readReceiptPrefs, writeReceiptPrefs, type ReceiptPreferences } from './receipt';
import { INITIAL_TILL, scanOutcome, tillReducer, unsoldLines, type TillDialog } from './till';
import { useTillKeys } from './useTillKeys';
import { useWorkspace } from './useWorkspace';

const EMPTY_VZ: ReceiptVavarazi = { ...EMPTY_HEADING, logo: null };

export const SEARCH_DELAY_MS = 300;
// A held sale prints this long after its reply.
export const PRINT_DELAY_MS = 200;

export function useTill() {
  const { t } = useTranslation();
  const { user, role, permissions } = useAuth();
  const userId = user?.id ?? '';
  const { toast, showToast, showError } = useToast();
  const branchId = currentBranchId();
  const { saving, run: runSale } = useSaving(showError);
  const { saving: busy, run: runSession } = useSaving(showError);

  const [state, dispatch] = useReducer(tillReducer, INITIAL_TILL);
  const [session, setSession] = useState<PosSession | null>(null);
  const [loading, setLoading] = useState(true);
  const [customers, setCustomers] = useState<Customer[]>([]);
  const [methods, setMethods] = useState<PaymentMethod[]>([]);
  const [vz, setVz] = useState<ReceiptVavarazi>(EMPTY_VZ);
  const [vzReady, setVzReady] = useState(false);
  const [prefs, setPrefs] = useState<ReceiptPreferences>(() => readReceiptPrefs());

  const ws = useWorkspace(session?.id ?? NO_SESSION, t('pos.cartLabel'));
  const cart = ws.active;
  const figures = useMemo(() => figuresOf(cart), [cart]);

  const searchRef = useRef<HTMLInputElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const searchTicket = useRef(0);
  const loadTicket = useRef(0);
  // The lines as the next add will find them: scans answered before React draws again each see
  // the lines the one before them added.
  const linesRef = useRef<PosCartLine[]>(cart.cart);
  linesRef.current = cart.cart;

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
  useEffect(() => dispatch({ type: 'cartSwitched' }), [cart.id]);

  // The search field takes the focus whenever the state asks for it, and after the session opens.
  useEffect(() => {
    const field = searchRef.current;
    if (!field) return;
    field.focus();
    if (state.focus.select) field.select();
  }, [state.focus, session?.id]);

  // After a sale the view and the cart are back at their tops.
  useEffect(() => {
    if (state.top === 0) return;
    rootRef.current?.closest('.app-main')?.scrollTo({ top: 0 });
    rootRef.current?.querySelector('.pos-cart-scroll')?.scrollTo({ top: 0 });
  }, [state.top]);

  const putInCart = (p: PosProduct) => {
    const next = addProduct(linesRef.current, p, todayUtc());
    if (!next) return false;
    linesRef.current = next;
    ws.edit((c) => {
      const lines = addProduct(c.cart, p, todayUtc());
      return lines ? { cart: lines } : {};
    });
    return true;
  };

  const addToCart = (p: PosProduct) => {
    // A dimmed row (nothing the till may sell) does nothing at all, not even clear the search.
    if (shownStock(p, todayUtc()) <= 0) return;
    searchTicket.current++;
    putInCart(p);
    dispatch({ type: 'added' });
  };

  // Typed text is looked up once the typing pauses; only the answer for the current text counts.
  // A code put back after a failed scan is not looked up again.
  const { search, notice } = state;
  useEffect(() => {
    const mine = ++searchTicket.current;
    const text = search;
    if (text.trim() === '' || notice?.code === text) return;
    const timer = window.setTimeout(() => {
      searchProductsPos(branchId, text).then(
        (r) => {
          if (mine !== searchTicket.current) return;
          dispatch({ type: 'results', text, results: r });
          const hit = scannerHit(text, r, todayUtc());
          if (hit) addToCart(hit);
        },
        () => mine === searchTicket.current && dispatch({ type: 'results', text, results: [] }),
      );
    }, SEARCH_DELAY_MS);
    return () => window.clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [search, branchId]);

  // A code ended by Enter: the field is emptied at once for the next one, and the code is looked
  // up past the search delay. Each answer is applied on its own, in the order they come back.
  const scan = (code: string) => {
    searchTicket.current++;
    dispatch({ type: 'scanned' });
    searchProductsPos(branchId, code).then(
      (r) => {
        const outcome = scanOutcome(code, r, linesRef.current, todayUtc());
        if (outcome.kind === 'add' && putInCart(outcome.product)) return;
        dispatch({ type: 'scanAnswered', code, outcome });
      },
      (e: unknown) => {
        dispatch({ type: 'scanAnswered', code, outcome: { kind: 'unknown' } });
        showError(e);
      },
    );
  };

  // Enter in the search field: a chosen result; else, while the results of this very text are
  // shown (it was typed by hand), its exact barcode hit or the first result; else a scanned code.
  // Results of an earlier, shorter text do not count: a scanner that paused after its first digit
  // on a slow machine would otherwise sell the first of them instead of the code it sent.
  const enterInSearch = (typed: string) => {
    if (state.highlight >= 0 && state.results[state.highlight]) return addToCart(state.results[state.highlight]);
    const text = typed.trim();
    const shown = state.results.length > 0 && state.resultsFor.trim() === text;
    if (!shown) return barcodeShaped(text) ? scan(text) : undefined;
    const outcome = scanOutcome(text, state.results, linesRef.current, todayUtc());
    if (outcome.kind === 'add') return addToCart(outcome.product);
    if (outcome.kind === 'unsellable') return dispatch({ type: 'scanAnswered', code: text, outcome });
    addToCart(state.results[0]);
  };

  const closeSearch = () => {
    searchTicket.current++;
    dispatch({ type: 'searchClosed' });
  };

  const toggleSubs = (p: PosProduct) => {
    if (state.subsFor === p.product_id) return dispatch({ type: 'subsClosed' });
    dispatch({ type: 'subsOpened', productId: p.product_id });
    getPosSubstitutes(branchId, p.product_id).then(
      (subs) => dispatch({ type: 'subsArrived', productId: p.product_id, subs }),
      () => dispatch({ type: 'subsArrived', productId: p.product_id, subs: [] }),
    );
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
  const setQuantity = (batchId: string, q: number) => ws.edit((c) => ({ cart: c.cart.map((x) => (x.batch_id === batchId ? { ...x, quantity: q } : x)) }));
  const removeLine = (batchId: string) => {
    ws.edit((c) => ({ cart: c.cart.filter((x) => x.batch_id !== batchId) }));
    dispatch({ type: 'lineRemoved', batchId });
  };

  const clearCart = () => {
    ws.clearActive();
    dispatch({ type: 'cartCleared' });
  };

  const sendSale = (pharmacist: string | null) => {
    if (!session) return;
    void runSale(async () => {
      const req = saleRequest(cart, figures, pharmacist);
      searchTicket.current++;
      dispatch({ type: 'sending' });
      const sale = await createSale({ branchId, sessionId: session.id, cashierId: userId, ...req });
      ws.edit((c) => ({ ...clearedCart(c), cart: unsoldLines(c.cart, req.items) }));
      dispatch({ type: 'sold', sale });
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
    if (figures.hasPrescription) return dispatch({ type: 'rxOpened' });
    sendSale(null);
  };

  useEffect(() => {
    if (!state.printing || !vzReady) return;
    const timer = window.setTimeout(() => {
      printReceipt();
      dispatch({ type: 'printed' });
    }, PRINT_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [state.printing, vzReady]);

  const setDialog = (dialog: TillDialog) => dispatch({ type: 'dialog', dialog });

  const doOpen = (opening: number) =>
    void runSession(async () => {
      const accounts = await getAccounts(branchId);
      const acc = accounts.find((a) => a.is_default) ?? accounts[0];
      if (!acc) {
        showToast(t('common.error'), 'danger');
        return;
      }
      setSession(await openSession(branchId, userId, acc.id, opening));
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
    dispatch({ type: 'parkedShown', shown: true });
  };

  useTillKeys({
    state,
    methods,
    searchRef,
    complete,
    enterInSearch,
    closeSearch,
    dispatch,
    edit: ws.edit,
    removeLine,
    clearCart,
    step,
  });

  return {
    t,
    state,
    dispatch,
    session,
    loading,
    customers,
    setCustomers,
    methods,
    vz,
    setVz,
    prefs,
    setPrefs,
    ws,
    cart,
    figures,
    saving,
    busy,
    searchRef,
    rootRef,
    user,
    userId,
    branchId,
    roleName: role?.name ?? null,
    canSettings: permissions.includes('settings'),
    canCustomers: permissions.includes('customers'),
    toast,
    showToast,
    showError,
    reload,
    typed: (text: string) => dispatch({ type: 'typed', text }),
    addToCart,
    toggleSubs,
    step,
    setQuantity,
    removeLine,
    clearCart,
    complete,
    sendSale,
    setDialog,
    doOpen,
    doClose,
    park,
    reprint: (sale: SaleDetail) => dispatch({ type: 'print', sale }),
  };
}

export type Till = ReturnType<typeof useTill>;
