import { describe, expect, it } from 'vitest';

import { cleanCart, newCart, nextCartNumber, parkCart, readWorkspace, type PosCartLine } from './cartState';
import { checkoutRefusal, creditBox, discountFromInput, figuresOf, quickAmounts, saleRequest } from './checkout';
import { addProduct, expiryBadge, scannerHit, shownStock, type PosProduct } from './lines';
import { initialPadText, pressPadKey, type PadKey } from './numberPad';
import { parseReceiptPrefs, paymentLabel, receiptFigures } from './receipt';
import { durationChip, historyCashierFilter, minutesChip } from './sessionView';
import { initI18n } from '../../lib/i18n';

const t = (k: string) => k;

const line = (over: Partial<PosCartLine> = {}): PosCartLine => ({
  product_id: 'p1',
  product_name: 'A',
  is_prescription: false,
  batch_id: 'b1',
  batch_number: 'B1',
  expiry_date: null,
  quantity: 1,
  max_quantity: 10,
  unit_price: 1000,
  unit_cost: 500,
  subtotal: 1000,
  ...over,
});

describe('reading saved carts', () => {
  it.each([
    ['not JSON', '{oops', ['سلة 1'], []],
    ['empty active list', '{"active":[],"parked":[]}', ['سلة 1'], []],
    ['active not a list', '{"active":5}', ['سلة 1'], []],
    ['parked numbered after the active ones', '{"active":[{},{}],"parked":[{}]}', ['سلة 1', 'سلة 2'], ['سلة 3']],
    ['names kept', '{"active":[{"name":"X"}],"parked":[{"name":"Y"}]}', ['X'], ['Y']],
  ])('%s', (_, text, active, parked) => {
    const ws = readWorkspace(text);
    expect(ws.active.map((c) => c.name)).toEqual(active);
    expect(ws.parked.map((c) => c.name)).toEqual(parked);
  });

  it('renews repeated and missing ids across both lists', () => {
    const ws = readWorkspace('{"active":[{"id":"a"},{"id":"a"},{"id":""}],"parked":[{"id":"a"}]}');
    const ids = [...ws.active, ...ws.parked].map((c) => c.id);
    expect(ids[0]).toBe('a');
    expect(new Set(ids).size).toBe(4);
    expect(ids.every((id) => id !== '')).toBe(true);
  });

  it.each([
    ['paymentMethod', 'partial', 'cash'],
    ['paymentMethod', 'split', 'split'],
    ['paymentMethod', 'bank_transfer', 'bank_transfer'],
    ['paymentMethod', 'credit', 'credit'],
    ['amountPaid', 12.7, 13],
    ['amountPaid', -5, 0],
    ['amountPaid', '12', 0],
    ['cartDiscount', Infinity, 0],
    ['discountMode', 'PCT', 'flat'],
    ['discountMode', 'pct', 'pct'],
    ['saleNote', 7, ''],
    ['cart', 'x', []],
  ])('cleans %s %j to %j', (field, value, expected) => {
    expect((cleanCart({ [field]: value }, 1) as unknown as Record<string, unknown>)[field]).toEqual(expected);
  });

  it('keeps parkedAt only as text and takes lines as they are', () => {
    expect(cleanCart({ parkedAt: 5 }, 1)).not.toHaveProperty('parkedAt');
    expect(cleanCart({ parkedAt: '2026-01-01T00:00:00Z', cart: [{ odd: 1 }] }, 1)).toMatchObject({ parkedAt: '2026-01-01T00:00:00Z', cart: [{ odd: 1 }] });
    expect(cleanCart('not an object', 4).name).toBe('سلة 4');
  });
});

describe('cart numbering', () => {
  it('counts every cart before the change', () => {
    expect(nextCartNumber({ active: [newCart(1), newCart(2)], parked: [newCart(3)] })).toBe(4);
  });

  it('parking the only cart opens one numbered after all carts', () => {
    const a = { ...newCart(1), cart: [line()] };
    const ws = { active: [a], parked: [newCart(2)] };
    const r = parkCart(ws, a.id, '2026-01-01T00:00:00.000Z', 'سلة');
    expect(r.ok && r.ws.active.map((c) => c.name)).toEqual(['سلة 3']);
    expect(r.ok && r.ws.parked[0]).toMatchObject({ id: a.id, parkedAt: '2026-01-01T00:00:00.000Z' });
  });

  it('an empty cart is not parked', () => {
    const a = newCart(1);
    expect(parkCart({ active: [a], parked: [] }, a.id, 'now', 'سلة').ok).toBe(false);
  });
});

describe('NumberPad keys', () => {
  const type = (keys: PadKey[], decimals: number, max?: number) => keys.reduce((s, k) => pressPadKey(s, k, decimals, max), '');
  it.each<[string, PadKey[], number, number | undefined, string]>([
    ['max 5 keeps the first digit', ['1', '2'], 0, 5, '1'],
    ['a point on empty text', ['.', '5', '5', '5'], 2, undefined, '0.55'],
    ['no point without decimals', ['3', '.', '4'], 0, undefined, '34'],
    ['one point only', ['1', '.', '.', '2'], 2, undefined, '1.2'],
    ['backspace', ['1', '2', 'back'], 2, undefined, '1'],
    ['max 12 refuses 13', ['1', '3'], 0, 12, '1'],
  ])('%s', (_, keys, decimals, max, expected) => {
    expect(type(keys, decimals, max)).toBe(expected);
  });
  it('starts from the value only when above zero', () => {
    expect(initialPadText(0, 2)).toBe('');
    expect(initialPadText(25, 2)).toBe('25.00');
    expect(initialPadText(3, 0)).toBe('3');
  });
});

describe('checkout figures', () => {
  it.each([
    [12345, [12345, 20000, 50000]],
    [50000, [50000]],
    [10000, [10000, 50000]],
    [0, [0]],
  ])('quick amounts of %i', (total, expected) => {
    expect(quickAmounts(total)).toEqual(expected);
  });

  it.each([
    ['flat', '5', 1000, 500],
    ['pct', '150', 1000, 1000],
    ['pct', '10', 1000, 100],
    ['flat', '-1', 1000, 0],
    ['flat', 'x', 1000, 0],
    ['flat', '', 1000, 0],
    // The typed text is read as a decimal, never through a float: 1.005 × 100 is 100.49999….
    ['flat', '1.005', 1000, 101],
    ['flat', '٢٫٥', 1000, 250],
  ] as const)('discount %s %s of %i', (mode, text, subtotal, expected) => {
    expect(discountFromInput(text, mode, subtotal)).toBe(expected);
  });

  it('a discount above the subtotal makes the total 0', () => {
    const c = { ...newCart(1), cart: [line()], cartDiscount: 5000 };
    expect(figuresOf(c).total).toBe(0);
  });

  it('split above the total: change shown, refused before sending', () => {
    const c = { ...newCart(1), paymentMethod: 'split' as const, cart: [line({ unit_price: 10000 })], splitCashAmount: 12000 };
    const f = figuresOf(c);
    expect([f.splitChange, f.splitRemaining, f.splitPaid]).toEqual([2000, 0, 12000]);
    expect(checkoutRefusal(c, f)).toBe('pos.splitPaymentTooHigh');
  });

  it('split with a bank part leaves the rest on the customer', () => {
    const c = { ...newCart(1), paymentMethod: 'split' as const, cart: [line({ unit_price: 10000 })], splitBankAmount: 4000, splitBankMethodId: 'm1' };
    const f = figuresOf(c);
    expect(f.splitRemaining).toBe(6000);
    expect(checkoutRefusal(c, f)).toBe('pos.creditRequiresCustomer');
    const req = saleRequest({ ...c, selectedCustomerId: 'c1' }, f, null);
    expect(req).toMatchObject({ paymentMethod: 'partial', amountPaid: 4000, paymentMethodId: null, customerId: 'c1' });
    expect(req.splitPayments).toEqual([{ payment_method: 'bank_transfer', payment_method_id: 'm1', amount: 4000 }]);
  });

  it.each([
    ['cash', {}, 'pos.insufficientPayment'],
    ['credit', {}, 'pos.creditRequiresCustomer'],
    ['bank_transfer', {}, 'common.required'],
    ['split', {}, 'pos.splitPaymentRequired'],
    ['split', { splitBankAmount: 100 }, 'pos.splitBankAccountRequired'],
    ['cash', { amountPaid: 1000 }, null],
  ] as const)('%s with %j refuses %s', (method, over, expected) => {
    const c = { ...newCart(1), cart: [line()], paymentMethod: method, ...over };
    expect(checkoutRefusal(c, figuresOf(c))).toBe(expected);
  });

  it.each([
    ['cash', 1500, 1500, null],
    ['credit', 1500, 0, null],
    ['bank_transfer', 0, 1000, 'm2'],
  ] as const)('%s sends amountPaid %i as %i', (method, typed, sent, methodId) => {
    const c = { ...newCart(1), cart: [line()], paymentMethod: method, amountPaid: typed, paymentMethodId: 'm2', saleNote: '  hi ', cartDiscount: 0 };
    const r = saleRequest(c, figuresOf(c), null);
    expect(r).toMatchObject({
      paymentMethod: method,
      amountPaid: sent,
      paymentMethodId: methodId,
      discount: null,
      taxPercent: null,
      notes: 'hi',
      splitPayments: null,
    });
  });

  it('credit box', () => {
    expect(creditBox(45000, 50000, 10000)).toEqual({ available: 5000, exceeded: true, usePct: 90, over: 5000 });
    expect(creditBox(0, 0, 1)).toMatchObject({ available: 0, exceeded: true, usePct: 0 });
  });
});

describe('search results and lines', () => {
  const today = '2026-06-01';
  const product = (batches: PosProduct['batches'], barcode = '6221234567890'): PosProduct => ({
    product_id: 'p1',
    product_name: 'A',
    barcode,
    sale_price: 1250,
    unit: 'box',
    is_prescription: false,
    batches,
  });
  const b = (id: string, qty: number, loc: string | null = 'رف', expiry: string | null = '2027-01-01') => ({
    batch_id: id,
    batch_number: id,
    expiry_date: expiry,
    quantity_current: qty,
    unit_cost: 700,
    location_name: loc,
  });

  it.each([
    [0, { kind: 'expired' }],
    [90, { kind: 'soon', days: 90 }],
    [91, null],
  ])('expiry %i days ahead', (days, expected) => {
    const now = new Date('2026-06-01T10:00:00Z');
    const date = new Date(Date.UTC(2026, 5, 1 + days)).toISOString().slice(0, 10);
    expect(expiryBadge(date, now)).toEqual(expected);
  });

  it('store rooms, fridges and expired batches are not offered', () => {
    const p = product([b('x', 3, 'مستودع رئيسي'), b('y', 4, 'ثلاجة'), b('z', 5, 'رف', '2026-05-31'), b('w', 2, null)]);
    expect(shownStock(p, today)).toBe(2);
    expect(addProduct([], product([b('x', 3, 'مستودع')]), today)).toBeNull();
  });

  it('adds go to the next batch when the first is full, and stop at the stock', () => {
    const p = product([b('a', 1), b('c', 1)]);
    let cart = addProduct([], p, today) ?? [];
    cart = addProduct(cart, p, today) ?? [];
    expect(cart.map((l) => [l.batch_id, l.quantity])).toEqual([
      ['a', 1],
      ['c', 1],
    ]);
    expect(addProduct(cart, p, today)).toBeNull();
  });

  it('scanner rule', () => {
    const p = product([b('a', 2)]);
    expect(scannerHit('6221234567890', [p], today)).toBe(p);
    expect(scannerHit('62212', [product([b('a', 2)], '62212')], today)).toBeNull();
    expect(scannerHit('6221234567890', [p, p], today)).toBeNull();
    expect(scannerHit('6221234567890', [product([b('a', 2, 'مستودع')])], today)).toBeNull();
  });
});

describe('session history', () => {
  const [ar, en] = [initI18n('ar').getFixedT('ar'), initI18n('ar').getFixedT('en')];
  it.each([
    [45, '45د', '45 min'],
    [59.6, '1س', '1 h'],
    [120, '2س', '2 h'],
    [125, '2س 5د', '2 h 5 min'],
  ])('%s minutes', (minutes, arabic, english) => {
    const opened = '2026-01-01T10:00:00.000Z';
    const closed = new Date(Date.parse(opened) + minutes * 60000).toISOString();
    expect([durationChip(opened, closed, ar), durationChip(opened, closed, en)]).toEqual([arabic, english]);
  });
  it('zero minutes', () => expect(minutesChip(0, ar)).toBe('0د'));
  it('owners and managers see every cashier', () => {
    expect(historyCashierFilter('owner', 'u')).toBeNull();
    expect(historyCashierFilter('manager', 'u')).toBeNull();
    expect(historyCashierFilter('cashier', 'u')).toBe('u');
  });
});

describe('receipt', () => {
  it.each([
    [null, { compactMode: false, showCustomer: true }],
    ['not json', { compactMode: false }],
    ['{"compactMode":true}', { compactMode: true, showCustomer: true, showCashier: true, showNotes: true, showPaymentBreakdown: true }],
    ['{"showNotes":false}', { showNotes: false, showCustomer: true }],
  ])('preferences from %j', (text, expected) => {
    expect(parseReceiptPrefs(text)).toMatchObject(expected);
  });

  const split = {
    items: [{ subtotal: 10000 }],
    subtotal: 10000,
    discount: 0,
    tax_amount: 0,
    change_amount: 0,
    split_payments: [
      { payment_method: 'cash', amount: 4000 },
      { payment_method: 'bank_transfer', payment_method_name: 'Bank K', amount: 3500 },
    ],
  };
  it.each([
    [true, ['pos.cash', 'Bank K']],
    [false, []],
  ])('breakdown %s', (on, labels) => {
    const f = receiptFigures(split, on, t);
    expect(f.after.map((l) => l.label)).toEqual(labels);
    expect(f.before.map((l) => l.kind)).toEqual(['subtotal']);
  });

  it('discount, tax and change only above zero; subtotal from the lines when missing', () => {
    const f = receiptFigures({ items: [{ subtotal: 300 }, { subtotal: 200 }], subtotal: null, discount: 50, tax_amount: 10, change_amount: 5 }, true, t);
    expect(f.before.map((l) => [l.kind, l.amount])).toEqual([
      ['subtotal', 500],
      ['discount', 50],
      ['tax', 10],
    ]);
    expect(f.after.map((l) => l.kind)).toEqual(['change']);
  });

  it.each([
    ['cash', null, 'pos.cash'],
    ['partial', null, 'pos.splitPayment'],
    ['bank_transfer', 'Bank K', 'Bank K'],
    ['voucher', null, 'voucher'],
  ])('payment label %s', (method, name, expected) => {
    expect(paymentLabel(method, name, t)).toBe(expected);
  });
});
