// The till's figures and the sale request, as plain functions of the active cart.
import type { SaleRequest } from '../../lib/api';
import { typedMoneyToMinor } from '../../lib/money';
import type { PosCartLine, PosCartState } from './cartState';

export function subtotalOf(lines: PosCartLine[]): number {
  return lines.reduce((s, l) => s + l.quantity * l.unit_price, 0);
}

// The discount is fixed when typed: a percentage is turned into an amount of the subtotal at that
// moment, and later changes of the cart leave it alone.
export function discountFromInput(text: string, mode: 'flat' | 'pct', subtotal: number): number {
  if (mode === 'flat') return typedMoneyToMinor(text) ?? 0;
  const v = Number(text);
  if (text.trim() === '' || !Number.isFinite(v) || v < 0) return 0;
  return Math.round((subtotal * Math.min(100, v)) / 100);
}

export function quickAmounts(total: number): number[] {
  if (total <= 0) return [0];
  const out: number[] = [];
  for (const v of [total, Math.ceil(total / 10000) * 10000, Math.ceil(total / 50000) * 50000]) if (!out.includes(v)) out.push(v);
  return out.slice(0, 3);
}

export interface Figures {
  subtotal: number;
  total: number;
  cashPart: number;
  bankPart: number;
  splitPaid: number;
  splitRemaining: number;
  splitChange: number;
  cashChange: number;
  hasPrescription: boolean;
}

export function figuresOf(c: Pick<PosCartState, 'cart' | 'cartDiscount' | 'splitCashAmount' | 'splitBankAmount' | 'amountPaid'>): Figures {
  const subtotal = subtotalOf(c.cart);
  const total = Math.max(0, subtotal - c.cartDiscount);
  const cashPart = Math.max(0, Math.round(c.splitCashAmount));
  const bankPart = Math.max(0, Math.round(c.splitBankAmount));
  const splitPaid = cashPart + bankPart;
  return {
    subtotal,
    total,
    cashPart,
    bankPart,
    splitPaid,
    splitRemaining: Math.max(0, total - splitPaid),
    splitChange: Math.max(0, cashPart - Math.max(0, total - bankPart)),
    cashChange: Math.max(0, c.amountPaid - total),
    hasPrescription: c.cart.some((l) => l.is_prescription),
  };
}

// The first refused check as its text key, or null when the sale may go out.
export function checkoutRefusal(c: PosCartState, f: Figures): string | null {
  switch (c.paymentMethod) {
    case 'cash':
      return c.amountPaid < f.total ? 'pos.insufficientPayment' : null;
    case 'credit':
      return c.selectedCustomerId ? null : 'pos.creditRequiresCustomer';
    case 'bank_transfer':
      return c.paymentMethodId ? null : 'common.required';
    case 'split':
      if (f.total > 0 && f.splitPaid <= 0) return 'pos.splitPaymentRequired';
      if (f.bankPart > 0 && !c.splitBankMethodId) return 'pos.splitBankAccountRequired';
      // Checked before sending: the back end refuses it anyway, with a less helpful text.
      if (f.splitPaid > f.total) return 'pos.splitPaymentTooHigh';
      if (f.splitRemaining > 0 && !c.selectedCustomerId) return 'pos.creditRequiresCustomer';
      return null;
  }
}

// The sale as the cart makes it; the till adds its branch, session and cashier.
export type CartSale = Omit<SaleRequest, 'branchId' | 'sessionId' | 'cashierId'>;

export function saleRequest(c: PosCartState, f: Figures, pharmacist: string | null): CartSale {
  const m = c.paymentMethod;
  const amountPaid = m === 'cash' ? c.amountPaid : m === 'split' ? f.splitPaid : m === 'bank_transfer' ? f.total : 0;
  let split: CartSale['splitPayments'] = null;
  if (m === 'split') {
    split = [];
    if (f.cashPart > 0) split.push({ payment_method: 'cash', payment_method_id: null, amount: f.cashPart });
    if (f.bankPart > 0) split.push({ payment_method: 'bank_transfer', payment_method_id: c.splitBankMethodId || null, amount: f.bankPart });
  }
  const notes = c.saleNote.trim();
  return {
    paymentMethod: m === 'split' ? 'partial' : m,
    paymentMethodId: m === 'bank_transfer' ? c.paymentMethodId : null,
    amountPaid,
    items: c.cart.map((l) => ({ product_id: l.product_id, batch_id: l.batch_id, quantity: l.quantity, unit_price: l.unit_price, unit_cost: l.unit_cost })),
    customerId: c.selectedCustomerId || null,
    discount: c.cartDiscount > 0 ? c.cartDiscount : null,
    taxPercent: null,
    pharmacistOverrideBy: pharmacist,
    notes: notes === '' ? null : notes,
    splitPayments: split,
  };
}

export interface CreditBox {
  available: number;
  exceeded: boolean;
  usePct: number;
  over: number;
}

export function creditBox(balance: number, limit: number, total: number): CreditBox {
  const available = Math.max(0, limit - balance);
  return {
    available,
    exceeded: total > available,
    usePct: limit > 0 ? Math.min(100, (balance / limit) * 100) : 0,
    over: Math.max(0, total - available),
  };
}

export function barTone(pct: number): 'danger' | 'warning' | 'success' {
  return pct > 80 ? 'danger' : pct > 50 ? 'warning' : 'success';
}
