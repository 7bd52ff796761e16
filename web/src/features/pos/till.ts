// The till's screen state and its transitions, as one plain reducer: what the search field holds,
// what the cashier is told about a scan, which line, pad, dialog and panel is open, and the receipt
// waiting to print. The commands and the timers live in useTill; everything they decide goes
// through here, so each rule has one place and can be checked without a browser.
import type { SaleDetail } from '../../lib/commands.gen';
import type { PosCartLine } from './cartState';
import { addProduct, counterLocation, type PosProduct } from './lines';

export type TillDialog = 'open' | 'close' | 'history' | 'return' | 'customizer' | null;

// Why an exact barcode hit cannot go into the cart.
export type Unsellable = 'noStock' | 'expired' | 'elsewhere' | 'inCart';

export type Notice = { kind: 'unknown'; code: string } | { kind: 'unsellable'; code: string; name: string; reason: Unsellable } | null;

export type ScanOutcome =
  | { kind: 'add'; product: PosProduct }
  | { kind: 'unknown' }
  | { kind: 'unsellable'; product: PosProduct; reason: Unsellable }
  // Two products share the barcode: the cashier picks one from the list.
  | { kind: 'several'; products: PosProduct[] };

export function unsellableReason(p: PosProduct, cart: PosCartLine[], today: string): Unsellable {
  if (p.batches.length === 0) return 'noStock';
  const counter = p.batches.filter((b) => counterLocation(b.location_name));
  if (counter.length === 0) return 'elsewhere';
  const fresh = counter.filter((b) => !b.expiry_date || b.expiry_date.slice(0, 10) >= today);
  if (fresh.length === 0) return 'expired';
  return cart.some((l) => l.product_id === p.product_id) ? 'inCart' : 'noStock';
}

// The answer to a scanned code: only a product whose barcode is exactly the code counts.
export function scanOutcome(code: string, results: PosProduct[], cart: PosCartLine[], today: string): ScanOutcome {
  const hits = results.filter((p) => p.barcode === code);
  if (hits.length === 0) return { kind: 'unknown' };
  if (hits.length > 1) return { kind: 'several', products: hits };
  const p = hits[0];
  return addProduct(cart, p, today) ? { kind: 'add', product: p } : { kind: 'unsellable', product: p, reason: unsellableReason(p, cart, today) };
}

// The lines left once a sale's lines are taken off: scans that landed while the sale was on its
// way stay for the next customer.
export function unsoldLines(cart: PosCartLine[], sold: { batch_id?: string | null; quantity: number }[]): PosCartLine[] {
  const left = new Map<string, number>();
  for (const l of sold) if (l.batch_id) left.set(l.batch_id, (left.get(l.batch_id) ?? 0) + l.quantity);
  const out: PosCartLine[] = [];
  for (const l of cart) {
    const take = Math.min(l.quantity, left.get(l.batch_id) ?? 0);
    left.set(l.batch_id, (left.get(l.batch_id) ?? 0) - take);
    if (l.quantity > take) out.push({ ...l, quantity: l.quantity - take });
  }
  return out;
}

export interface TillState {
  search: string;
  results: PosProduct[];
  // The text the results answer: typing on keeps them in view until the new answer comes.
  resultsFor: string;
  highlight: number;
  subsFor: string | null;
  subs: PosProduct[];
  subsLoading: boolean;
  selected: string | null;
  padFor: string | null;
  rxOpen: boolean;
  rxText: string;
  dialog: TillDialog;
  showParked: boolean;
  deleting: string | null;
  printing: SaleDetail | null;
  notice: Notice;
  // Raised each time the search field is to take the focus (with its text selected when `select`).
  focus: { seq: number; select: boolean };
  // Raised each time the view goes back to its top (after a sale).
  top: number;
}

const closedSearch: Pick<TillState, 'search' | 'results' | 'resultsFor' | 'highlight' | 'subsFor' | 'subs' | 'subsLoading'> = {
  search: '',
  results: [],
  resultsFor: '',
  highlight: -1,
  subsFor: null,
  subs: [],
  subsLoading: false,
};

export const INITIAL_TILL: TillState = {
  ...closedSearch,
  selected: null,
  padFor: null,
  rxOpen: false,
  rxText: '',
  dialog: null,
  showParked: false,
  deleting: null,
  printing: null,
  notice: null,
  focus: { seq: 0, select: false },
  top: 0,
};

export type TillAction =
  | { type: 'typed'; text: string }
  | { type: 'results'; text: string; results: PosProduct[] }
  | { type: 'searchClosed' }
  | { type: 'highlight'; delta: 1 | -1 }
  | { type: 'subsOpened'; productId: string }
  | { type: 'subsArrived'; productId: string; subs: PosProduct[] }
  | { type: 'subsClosed' }
  | { type: 'added' }
  | { type: 'scanned' }
  | { type: 'scanAnswered'; code: string; outcome: ScanOutcome }
  | { type: 'select'; batchId: string | null }
  | { type: 'pad'; batchId: string | null }
  | { type: 'lineRemoved'; batchId: string }
  | { type: 'cartCleared' }
  | { type: 'cartSwitched' }
  | { type: 'rxOpened' }
  | { type: 'rxTyped'; text: string }
  | { type: 'rxClosed' }
  | { type: 'dialog'; dialog: TillDialog }
  | { type: 'parkedShown'; shown: boolean | 'toggle' }
  | { type: 'deleting'; id: string | null }
  | { type: 'print'; sale: SaleDetail }
  | { type: 'printed' }
  | { type: 'sending' }
  | { type: 'sold'; sale: SaleDetail }
  | { type: 'focusSearch' };

const focused = (s: TillState, select = false) => ({ seq: s.focus.seq + 1, select });

export function tillReducer(s: TillState, a: TillAction): TillState {
  switch (a.type) {
    case 'typed':
      // A new text ends the old message: it was about the code the cashier is now replacing.
      return { ...s, search: a.text, highlight: -1, notice: null, ...(a.text.trim() === '' ? { results: [] } : {}) };
    case 'results':
      return a.text === s.search ? { ...s, results: a.results, resultsFor: a.text } : s;
    case 'searchClosed':
      return { ...s, ...closedSearch };
    case 'highlight': {
      const last = s.results.length - 1;
      return { ...s, highlight: a.delta > 0 ? Math.min(s.highlight + 1, last) : Math.max(s.highlight - 1, 0) };
    }
    case 'subsOpened':
      return { ...s, subsFor: a.productId, subs: [], subsLoading: true };
    case 'subsArrived':
      return a.productId === s.subsFor ? { ...s, subs: a.subs, subsLoading: false } : s;
    case 'subsClosed':
      return { ...s, subsFor: null, subs: [], subsLoading: false };
    case 'added':
      return { ...s, ...closedSearch, notice: null, focus: focused(s) };
    case 'scanned':
      // The field is emptied at once, so the next code typed lands on its own.
      return { ...s, ...closedSearch, notice: null };
    case 'scanAnswered':
      return scanAnswered(s, a.code, a.outcome);
    case 'select':
      return { ...s, selected: a.batchId };
    case 'pad':
      return { ...s, padFor: a.batchId };
    case 'lineRemoved':
      return s.selected === a.batchId ? { ...s, selected: null } : s;
    case 'cartCleared':
      // Whatever the cashier does next starts with a scan.
      return { ...s, selected: null, highlight: -1, rxOpen: false, rxText: '', focus: focused(s) };
    case 'cartSwitched':
      return { ...s, selected: null, padFor: null };
    case 'rxOpened':
      return { ...s, rxOpen: true };
    case 'rxTyped':
      return { ...s, rxText: a.text };
    case 'rxClosed':
      return { ...s, rxOpen: false, rxText: '', focus: focused(s) };
    case 'dialog':
      // Closing any dialog hands the keyboard back to the search field.
      return { ...s, dialog: a.dialog, ...(a.dialog === null ? { focus: focused(s) } : {}) };
    case 'parkedShown':
      return { ...s, showParked: a.shown === 'toggle' ? !s.showParked : a.shown };
    case 'deleting':
      return { ...s, deleting: a.id, ...(a.id === null ? { focus: focused(s) } : {}) };
    case 'print':
      return { ...s, printing: a.sale };
    case 'printed':
      return { ...s, printing: null };
    case 'sending':
      // The next customer may start while the sale is on its way: an empty field with the focus.
      return { ...s, ...closedSearch, notice: null, focus: focused(s) };
    case 'sold':
      // What was typed or scanned since the sale went out is the next customer's and stays.
      return {
        ...s,
        selected: null,
        padFor: null,
        rxOpen: false,
        rxText: '',
        printing: a.sale,
        focus: focused(s),
        top: s.top + 1,
      };
    case 'focusSearch':
      return { ...s, focus: focused(s) };
  }
}

// A code that did not go into the cart comes back into the field, selected, so the next scan
// replaces it; unless the cashier has typed or scanned on meanwhile, which is left alone.
function scanAnswered(s: TillState, code: string, o: ScanOutcome): TillState {
  if (o.kind === 'add') return s;
  const idle = s.search === '';
  if (o.kind === 'several') return idle ? { ...s, search: code, results: o.products, resultsFor: code, highlight: 0, focus: focused(s) } : s;
  const notice: Notice = o.kind === 'unknown' ? { kind: 'unknown', code } : { kind: 'unsellable', code, name: o.product.product_name, reason: o.reason };
  return idle ? { ...s, search: code, notice, focus: focused(s, true) } : { ...s, notice };
}

type T = (key: string, options?: Record<string, unknown>) => string;

const UNSELLABLE_KEYS: Record<Unsellable, string> = {
  noStock: 'pos.scanNoStock',
  expired: 'pos.scanExpired',
  elsewhere: 'pos.scanElsewhere',
  inCart: 'pos.scanInCart',
};

// The line shown beside the search field about the last scan.
export function noticeText(n: Notice, t: T): string {
  if (!n) return '';
  if (n.kind === 'unknown') return t('pos.scanUnknown', { code: n.code });
  return t(UNSELLABLE_KEYS[n.reason], { name: n.name, code: n.code });
}
