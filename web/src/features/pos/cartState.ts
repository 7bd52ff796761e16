// The carts of one cash session: open tabs and parked carts, saved by the back end as one opaque
// JSON text per session. The reader below is deliberately forgiving: the text may come from an
// older screen or be cut short, and a till that will not open its carts is worse than one that
// starts over with an empty cart.

export interface PosCartLine {
  product_id: string;
  product_name: string;
  is_prescription: boolean;
  batch_id: string;
  batch_number: string;
  expiry_date: string | null;
  quantity: number;
  max_quantity: number;
  unit_price: number;
  unit_cost: number;
  subtotal: number;
}

export type CartPaymentMethod = 'cash' | 'bank_transfer' | 'credit' | 'split';
export type DiscountMode = 'flat' | 'pct';

export interface PosCartState {
  id: string;
  name: string;
  cart: PosCartLine[];
  paymentMethod: CartPaymentMethod;
  paymentMethodId: string;
  amountPaid: number;
  selectedCustomerId: string;
  customerSearch: string;
  cartDiscount: number;
  discountMode: DiscountMode;
  discountInput: string;
  saleNote: string;
  splitCashAmount: number;
  splitBankAmount: number;
  splitBankMethodId: string;
  parkedAt?: string;
}

export interface PosWorkspace {
  active: PosCartState[];
  parked: PosCartState[];
}

export const NO_SESSION = 'no-session';
export const DEFAULT_CART_LABEL = 'سلة';

export function newId(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  return `pos-${Date.now()}-${Math.random().toString(16).slice(2)}`;
}

export function newCart(n: number, label: string = DEFAULT_CART_LABEL): PosCartState {
  return {
    id: newId(),
    name: `${label} ${n}`,
    cart: [],
    paymentMethod: 'cash',
    paymentMethodId: '',
    amountPaid: 0,
    selectedCustomerId: '',
    customerSearch: '',
    cartDiscount: 0,
    discountMode: 'flat',
    discountInput: '',
    saleNote: '',
    splitCashAmount: 0,
    splitBankAmount: 0,
    splitBankMethodId: '',
  };
}

// The number of the next new cart counts every cart that exists before the change.
export function nextCartNumber(ws: PosWorkspace): number {
  return ws.active.length + ws.parked.length + 1;
}

const KEPT_METHODS = new Set(['bank_transfer', 'credit', 'split']);
const TEXT_FIELDS = ['paymentMethodId', 'selectedCustomerId', 'customerSearch', 'discountInput', 'saleNote', 'splitBankMethodId'] as const;
const AMOUNT_FIELDS = ['amountPaid', 'cartDiscount', 'splitCashAmount', 'splitBankAmount'] as const;

const nonEmptyText = (v: unknown): v is string => typeof v === 'string' && v !== '';

export function cleanCart(raw: unknown, n: number): PosCartState {
  const src = raw !== null && typeof raw === 'object' && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {};
  const base = newCart(n);
  const out = { ...base, ...src } as unknown as Record<string, unknown>;
  out.id = nonEmptyText(src.id) ? src.id : base.id;
  out.name = nonEmptyText(src.name) ? src.name : base.name;
  out.cart = Array.isArray(src.cart) ? src.cart : [];
  out.paymentMethod = typeof src.paymentMethod === 'string' && KEPT_METHODS.has(src.paymentMethod) ? src.paymentMethod : 'cash';
  for (const f of TEXT_FIELDS) out[f] = typeof src[f] === 'string' ? src[f] : '';
  for (const f of AMOUNT_FIELDS) {
    const v = src[f];
    out[f] = typeof v === 'number' && Number.isFinite(v) ? Math.max(0, Math.round(v)) : 0;
  }
  out.discountMode = src.discountMode === 'pct' ? 'pct' : 'flat';
  if (typeof src.parkedAt === 'string') out.parkedAt = src.parkedAt;
  else delete out.parkedAt;
  return out as unknown as PosCartState;
}

export function emptyWorkspace(): PosWorkspace {
  return { active: [newCart(1)], parked: [] };
}

export function readWorkspace(text: string | null | undefined): PosWorkspace {
  if (text === null || text === undefined) return emptyWorkspace();
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    return emptyWorkspace();
  }
  const obj = doc !== null && typeof doc === 'object' ? (doc as Record<string, unknown>) : {};
  const active = Array.isArray(obj.active) ? obj.active.map((c, i) => cleanCart(c, i + 1)) : [newCart(1)];
  const parked = Array.isArray(obj.parked) ? obj.parked.map((c, i) => cleanCart(c, i + 1 + active.length)) : [];
  const seen = new Set<string>();
  for (const c of [...active, ...parked]) {
    if (c.id === '' || seen.has(c.id)) c.id = newId();
    seen.add(c.id);
  }
  return { active: active.length > 0 ? active : [newCart(1)], parked };
}

export function writeWorkspace(ws: PosWorkspace): string {
  return JSON.stringify({ active: ws.active, parked: ws.parked });
}

// The checkout fields emptied, keeping the tab's id and name.
export function clearedCart(c: PosCartState): PosCartState {
  const fresh = newCart(1);
  const out: PosCartState = { ...fresh, id: c.id, name: c.name };
  if (c.parkedAt !== undefined) out.parkedAt = c.parkedAt;
  return out;
}

export type ParkResult = { ok: false } | { ok: true; ws: PosWorkspace; activeId: string };

// Parks the active cart (already its snapshot in `ws`). An empty cart cannot be parked.
export function parkCart(ws: PosWorkspace, activeId: string, now: string, label: string): ParkResult {
  const cur = ws.active.find((c) => c.id === activeId);
  if (!cur || cur.cart.length === 0) return { ok: false };
  const n = nextCartNumber(ws);
  const parked = [{ ...cur, parkedAt: now }, ...ws.parked];
  let active = ws.active.filter((c) => c.id !== activeId);
  if (active.length === 0) active = [newCart(n, label)];
  return { ok: true, ws: { active, parked }, activeId: active[0].id };
}

export function restoreCart(ws: PosWorkspace, id: string): PosWorkspace {
  const x = ws.parked.find((c) => c.id === id);
  if (!x) return ws;
  const restored = { ...x };
  delete restored.parkedAt;
  return { active: [...ws.active, restored], parked: ws.parked.filter((c) => c.id !== id) };
}
