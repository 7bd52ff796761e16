import { describe, expect, it } from 'vitest';

import type { SaleDetail, SessionReturn, SessionSale } from '../../lib/commands.gen';
import type { PosCartLine } from './cartState';
import { barcodeShaped, scannerHit, type PosBatch, type PosProduct } from './lines';
import { receiptPageCss } from './receipt';
import { paymentGroups, sessionFigures } from './SessionHistory';
import { INITIAL_TILL, noticeText, scanOutcome, tillReducer, unsellableReason, unsoldLines, type TillAction, type TillState } from './till';

const today = '2026-06-01';
const batch = (over: Partial<PosBatch> = {}): PosBatch => ({
  batch_id: 'b1',
  batch_number: 'B1',
  expiry_date: '2030-01-01',
  quantity_current: 2,
  unit_cost: 500,
  location_name: null,
  ...over,
});
const product = (barcode: string | null, batches: PosBatch[] = [batch()], id = 'p1'): PosProduct =>
  ({
    product_id: id,
    product_name: `Name ${id}`,
    product_name_ar: null,
    barcode,
    sale_price: 1000,
    unit: 'box',
    is_prescription: false,
    batches,
  }) as PosProduct;
const line = (over: Partial<PosCartLine> = {}): PosCartLine => ({
  product_id: 'p1',
  product_name: 'Name p1',
  is_prescription: false,
  batch_id: 'b1',
  batch_number: 'B1',
  expiry_date: null,
  quantity: 2,
  max_quantity: 2,
  unit_price: 1000,
  unit_cost: 500,
  subtotal: 1000,
  ...over,
});
const run = (actions: TillAction[], from: TillState = INITIAL_TILL) => actions.reduce(tillReducer, from);
const sale = { id: 's1', sale_number: 'S-1' } as SaleDetail;

describe('what counts as a scanned code', () => {
  it.each([
    ['6221234567890', true],
    ['INT-000042', true],
    ['A12345', true],
    ['62212', false],
    ['Fixcillin', false],
    ['panadol 500', false],
    ['', false],
  ])('%s', (text, shaped) => expect(barcodeShaped(text)).toBe(shaped));

  it('a code with letters adds itself after the pause like a code of digits', () => {
    const p = product('INT-000042');
    expect(scannerHit('INT-000042', [p], today)).toBe(p);
  });
});

describe('the answer to a scan', () => {
  it('adds only a product whose barcode is exactly the code', () => {
    const exact = product('6221234567890');
    const longer = product('62212345678901', [batch()], 'p2');
    expect(scanOutcome('6221234567890', [longer, exact], [], today)).toEqual({ kind: 'add', product: exact });
    expect(scanOutcome('6221234567890', [longer], [], today)).toEqual({ kind: 'unknown' });
    expect(scanOutcome('6221234567890', [], [], today)).toEqual({ kind: 'unknown' });
  });

  it('two products sharing the code are listed for the cashier to choose', () => {
    const a = product('6221234567890');
    const b = product('6221234567890', [batch({ batch_id: 'b2' })], 'p2');
    expect(scanOutcome('6221234567890', [a, b], [], today)).toEqual({ kind: 'several', products: [a, b] });
  });

  it.each([
    ['no batch at all', [], [], 'noStock'],
    ['only in the store room', [batch({ location_name: 'مستودع 1' })], [], 'elsewhere'],
    ['only in the fridge', [batch({ location_name: 'ثلاجة' })], [], 'elsewhere'],
    ['only past its date', [batch({ expiry_date: '2026-05-31' })], [], 'expired'],
    ['every unit already in the cart', [batch()], [line()], 'inCart'],
  ])('an exact hit that cannot be sold: %s', (_, batches, cart, reason) => {
    const p = product('6221234567890', batches as PosBatch[]);
    expect(scanOutcome('6221234567890', [p], cart as PosCartLine[], today)).toEqual({ kind: 'unsellable', product: p, reason });
    expect(unsellableReason(p, cart as PosCartLine[], today)).toBe(reason);
  });

  it('the message names the code or the product, in the words of each reason', () => {
    const t = (k: string, o?: Record<string, unknown>) => `${k} ${JSON.stringify(o)}`;
    expect(noticeText(null, t)).toBe('');
    expect(noticeText({ kind: 'unknown', code: '999' }, t)).toBe('pos.scanUnknown {"code":"999"}');
    expect(noticeText({ kind: 'unsellable', code: '1', name: 'X', reason: 'expired' }, t)).toBe('pos.scanExpired {"name":"X","code":"1"}');
  });
});

describe('the till state', () => {
  it('a scan empties the field at once, so the next code lands on its own', () => {
    const s = run([{ type: 'typed', text: '6221234567890' }, { type: 'scanned' }]);
    expect(s.search).toBe('');
    expect(s.results).toEqual([]);
  });

  it('an unknown code comes back into the idle field, selected, with its message', () => {
    const s = run([{ type: 'typed', text: '999999999' }, { type: 'scanned' }, { type: 'scanAnswered', code: '999999999', outcome: { kind: 'unknown' } }]);
    expect(s.search).toBe('999999999');
    expect(s.notice).toEqual({ kind: 'unknown', code: '999999999' });
    expect(s.focus).toEqual({ seq: 1, select: true });
    // The next scan's first key replaces it and ends the message.
    const next = tillReducer(s, { type: 'typed', text: '6' });
    expect([next.search, next.notice]).toEqual(['6', null]);
  });

  it('a late failed answer leaves a field the cashier is already typing in alone', () => {
    const s = run([{ type: 'scanned' }, { type: 'typed', text: '62212' }, { type: 'scanAnswered', code: '999999999', outcome: { kind: 'unknown' } }]);
    expect(s.search).toBe('62212');
    expect(s.notice).toEqual({ kind: 'unknown', code: '999999999' });
    expect(s.focus.seq).toBe(0);
  });

  it('a code shared by two products lists both, the first highlighted', () => {
    const a = product('6221234567890');
    const b = product('6221234567890', [batch()], 'p2');
    const s = run([{ type: 'scanned' }, { type: 'scanAnswered', code: '6221234567890', outcome: { kind: 'several', products: [a, b] } }]);
    expect([s.search, s.results, s.resultsFor, s.highlight, s.notice]).toEqual(['6221234567890', [a, b], '6221234567890', 0, null]);
  });

  it('results for an older text are dropped', () => {
    const s = run([
      { type: 'typed', text: 'pan' },
      { type: 'typed', text: 'pana' },
      { type: 'results', text: 'pan', results: [product(null)] },
    ]);
    expect(s.results).toEqual([]);
  });

  it('a sale going out empties the field for the next customer and gives it the focus', () => {
    const s = run([{ type: 'typed', text: 'pan' }, { type: 'sending' }]);
    expect([s.search, s.focus.seq]).toEqual(['', 1]);
  });

  it('a sale done closes the open line tools, holds the receipt, asks for the focus and the top, and keeps what was typed since', () => {
    const before = run([
      { type: 'select', batchId: 'b1' },
      { type: 'pad', batchId: 'b1' },
      { type: 'rxOpened' },
      { type: 'rxTyped', text: 'د. سارة' },
      { type: 'sending' },
      { type: 'typed', text: '622' },
    ]);
    const s = tillReducer(before, { type: 'sold', sale });
    expect([s.search, s.selected, s.padFor, s.rxOpen, s.rxText, s.printing]).toEqual(['622', null, null, false, '', sale]);
    expect(s.focus.seq).toBe(before.focus.seq + 1);
    expect(s.top).toBe(before.top + 1);
  });

  it.each([
    ['every line sold', [line({ quantity: 2 })], [{ batch_id: 'b1', quantity: 2 }], []],
    ['a unit scanned while the sale was out', [line({ quantity: 3 })], [{ batch_id: 'b1', quantity: 2 }], [1]],
    ['a line added while the sale was out', [line({ quantity: 1 }), line({ batch_id: 'b2', quantity: 1 })], [{ batch_id: 'b1', quantity: 1 }], [1]],
  ])('the lines left after a sale: %s', (_, cart, sold, left) => {
    expect(unsoldLines(cart, sold).map((l) => l.quantity)).toEqual(left);
  });

  it.each([
    [
      'closing a dialog',
      [
        { type: 'dialog', dialog: 'history' },
        { type: 'dialog', dialog: null },
      ],
      1,
    ],
    ['opening one', [{ type: 'dialog', dialog: 'history' }], 0],
    ['cancelling the pharmacist', [{ type: 'rxOpened' }, { type: 'rxClosed' }], 1],
    ['adding from the list', [{ type: 'added' }], 1],
    ['clearing the cart', [{ type: 'cartCleared' }], 1],
    [
      'keeping a parked cart',
      [
        { type: 'deleting', id: 'c1' },
        { type: 'deleting', id: null },
      ],
      1,
    ],
  ] as [string, TillAction[], number][])('the search field takes the focus after %s', (_, actions, seq) => {
    expect(run(actions).focus.seq).toBe(seq);
  });

  it('the highlight stays within the results', () => {
    const s = run([
      { type: 'typed', text: 'x' },
      { type: 'results', text: 'x', results: [product(null), product(null, [], 'p2')] },
    ]);
    expect(
      run(
        [
          { type: 'highlight', delta: 1 },
          { type: 'highlight', delta: 1 },
          { type: 'highlight', delta: 1 },
        ],
        s,
      ).highlight,
    ).toBe(1);
    expect(run([{ type: 'highlight', delta: -1 }], s).highlight).toBe(0);
  });

  it('substitutes that arrive for a product no longer open are dropped', () => {
    const s = run([
      { type: 'subsOpened', productId: 'a' },
      { type: 'subsOpened', productId: 'b' },
      { type: 'subsArrived', productId: 'a', subs: [product(null)] },
    ]);
    expect([s.subsFor, s.subs, s.subsLoading]).toEqual(['b', [], true]);
  });
});

describe('session figures add up', () => {
  const s = (payment_method: string, total: number) => ({ payment_method, total }) as SessionSale;
  const r = (total: number) => ({ total }) as SessionReturn;
  it('every payment group, split sales included, less the returns is the net', () => {
    const g = paymentGroups([s('cash', 100), s('partial', 900), s('bank_transfer', 50), s('credit', 7)], [r(30)]);
    expect(g).toEqual({ cash: 100, bank: 50, credit: 7, split: 900, returned: 30, net: 1027 });
    expect(g.cash + g.bank + g.credit + g.split - g.returned).toBe(g.net);
  });
  it('a session card reads its stored total as the net, and adds the returns back for the gross', () => {
    expect(sessionFigures({ total_sales: 1027, total_returns: 30 })).toEqual({ gross: 1057, returns: 30, net: 1027 });
  });
});

describe('the receipt page', () => {
  it.each([
    [0, 40],
    [378, 102],
    [1000, 266],
  ])('a receipt %s px long prints on a page %s mm long', (px, mm) => expect(receiptPageCss(px)).toBe(`@page { size: 80mm ${mm}mm; margin: 0; }`));
});
