// @vitest-environment jsdom
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import * as api from '../../lib/api';
import type { PosProduct, PosSession, SaleDetail } from '../../lib/commands.gen';
import { useTill } from './useTill';

vi.mock('../../lib/api', () => ({
  clearPosWorkspaceState: vi.fn(() => Promise.resolve(null)),
  closeSession: vi.fn(),
  createSale: vi.fn(),
  getAccounts: vi.fn(() => Promise.resolve([{ id: 'acc', is_default: true }])),
  getActiveSession: vi.fn(),
  getCustomers: vi.fn(() => Promise.resolve([])),
  getPaymentMethods: vi.fn(() => Promise.resolve([])),
  getPosSubstitutes: vi.fn(() => Promise.resolve([])),
  getTenantSettings: vi.fn(() => Promise.resolve({})),
  getVavaraziLogo: vi.fn(() => Promise.resolve(null)),
  loadPosWorkspaceState: vi.fn(() => Promise.resolve(null)),
  openSession: vi.fn(),
  savePosWorkspaceState: vi.fn(() => Promise.resolve(null)),
  searchProductsPos: vi.fn(),
}));
const AUTH = { user: { id: 'u1', full_name: 'Cashier' }, role: { name: 'cashier' }, permissions: [] };
vi.mock('../../lib/auth', () => ({ useAuth: () => AUTH }));
const TOAST = { toast: null, showToast: vi.fn(), showError: vi.fn() };
vi.mock('../../components/Toast', () => ({ useToast: () => TOAST }));
const T = { t: (k: string) => k };
vi.mock('react-i18next', () => ({ useTranslation: () => T }));
vi.mock('./receipt', async (original) => ({ ...(await original<typeof import('./receipt')>()), printReceipt: vi.fn() }));

const session = { id: 's1', sales_count: 0, total_sales: 0 } as PosSession;
const product = (id: string, barcode: string, stock = 10): PosProduct =>
  ({
    product_id: id,
    product_name: id,
    product_name_ar: null,
    barcode,
    sale_price: 1000,
    unit: 'box',
    is_prescription: false,
    batches:
      stock > 0 ? [{ batch_id: `b-${id}`, batch_number: 'B', expiry_date: '2030-01-01', quantity_current: stock, unit_cost: 500, location_name: null }] : [],
  }) as PosProduct;
const CATALOGUE = [product('A', '6221234567890'), product('B', '6229999000011'), product('Empty', '6227777000033', 0), product('Label', 'INT-000042')];

const search = vi.mocked(api.searchProductsPos);
const createSale = vi.mocked(api.createSale);

let field: HTMLInputElement;

beforeEach(() => {
  vi.mocked(api.getActiveSession).mockResolvedValue(session);
  // The back end finds a code anywhere in a barcode: exact hits come with near ones.
  search.mockImplementation((_branch, q) => Promise.resolve(CATALOGUE.filter((p) => (p.barcode ?? '').includes(q)) as never));
  createSale.mockResolvedValue({ id: 'sale1', sale_number: 'S-1' } as SaleDetail as never);
  field = document.createElement('input');
  document.body.appendChild(field);
});
afterEach(() => {
  cleanup();
  field.remove();
  vi.clearAllMocks();
});

async function openTill() {
  const hook = renderHook(() => useTill());
  await waitFor(() => expect(hook.result.current.session?.id).toBe('s1'));
  hook.result.current.searchRef.current = field;
  field.focus();
  return hook;
}

// What a scanner does: the whole code into the field, then Enter.
function scan(code: string) {
  field.value = code;
  act(() => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', cancelable: true }));
  });
}
const pace = () => new Promise((r) => setTimeout(r, 50));

describe('the till', () => {
  it('looks a scanned code up at once and lands scans 50 ms apart, each in the cart', async () => {
    const { result } = await openTill();
    for (const code of ['6221234567890', '6229999000011', '6221234567890']) {
      scan(code);
      // Past the search delay: the lookup is already on its way, and the field is free.
      expect(search).toHaveBeenLastCalledWith(expect.anything(), code);
      expect(result.current.state.search).toBe('');
      await act(pace);
    }
    await waitFor(() =>
      expect(result.current.cart.cart.map((l) => [l.product_id, l.quantity])).toEqual([
        ['A', 2],
        ['B', 1],
      ]),
    );
  });

  it('scans sent with no pause at all still all land', async () => {
    const { result } = await openTill();
    for (const code of ['6221234567890', '6229999000011', 'INT-000042', '6221234567890']) scan(code);
    await waitFor(() =>
      expect(result.current.cart.cart.map((l) => [l.product_id, l.quantity])).toEqual([
        ['A', 2],
        ['B', 1],
        ['Label', 1],
      ]),
    );
  });

  it.each([
    ['an unknown code', '4000000000001', { kind: 'unknown', code: '4000000000001' }],
    ['a code without stock', '6227777000033', { kind: 'unsellable', code: '6227777000033', name: 'Empty', reason: 'noStock' }],
  ])('%s comes back into the field with its message, and nothing is added', async (_, code, notice) => {
    const { result } = await openTill();
    scan(code);
    await waitFor(() => expect(result.current.state.notice).toEqual(notice));
    expect(result.current.state.search).toBe(code);
    expect(result.current.state.focus.select).toBe(true);
    expect(result.current.cart.cart).toEqual([]);
  });

  it('after a sale the cart is empty, the receipt is held and the search field has the focus', async () => {
    const { result } = await openTill();
    scan('6221234567890');
    await waitFor(() => expect(result.current.cart.cart).toHaveLength(1));
    act(() => result.current.ws.edit({ amountPaid: 1000 }));
    const other = document.createElement('button');
    document.body.appendChild(other);
    other.focus();
    act(() => result.current.complete());
    await waitFor(() => expect(result.current.cart.cart).toEqual([]));
    expect(createSale).toHaveBeenCalledTimes(1);
    expect(result.current.state.printing?.id).toBe('sale1');
    expect(document.activeElement).toBe(field);
    other.remove();
  });

  it('a scan that lands while the sale is on its way stays for the next customer', async () => {
    const { result } = await openTill();
    scan('6221234567890');
    await waitFor(() => expect(result.current.cart.cart).toHaveLength(1));
    act(() => result.current.ws.edit({ amountPaid: 1000 }));
    let reply: (s: SaleDetail) => void = () => undefined;
    createSale.mockReturnValue(new Promise<SaleDetail>((r) => (reply = r)) as never);
    act(() => result.current.complete());
    expect(document.activeElement).toBe(field);
    scan('6229999000011');
    await waitFor(() => expect(result.current.cart.cart).toHaveLength(2));
    await act(async () => reply({ id: 'sale1', sale_number: 'S-1' } as SaleDetail));
    await waitFor(() => expect(result.current.state.printing?.id).toBe('sale1'));
    expect(result.current.cart.cart.map((l) => [l.product_id, l.quantity])).toEqual([['B', 1]]);
    expect(result.current.cart.amountPaid).toBe(0);
  });

  it('a part of a code typed by hand, its results shown, takes the first result', async () => {
    const { result } = await openTill();
    act(() => result.current.typed('622999'));
    act(() => result.current.dispatch({ type: 'results', text: '622999', results: [CATALOGUE[1]] }));
    field.value = '622999';
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', cancelable: true }));
    });
    expect(search).not.toHaveBeenCalled();
    expect(result.current.cart.cart.map((l) => l.product_id)).toEqual(['B']);
  });

  it('a code whose scanner paused after a first digit is still looked up, not taken from the results of that digit', async () => {
    const { result } = await openTill();
    act(() => result.current.typed('6'));
    act(() => result.current.dispatch({ type: 'results', text: '6', results: [CATALOGUE[0]] }));
    act(() => result.current.typed('6229999000011'));
    scan('6229999000011');
    expect(search).toHaveBeenLastCalledWith(expect.anything(), '6229999000011');
    await waitFor(() => expect(result.current.cart.cart.map((l) => l.product_id)).toEqual(['B']));
  });

  it('a name typed by hand and Enter takes the first result, not a scan', async () => {
    const { result } = await openTill();
    act(() => result.current.typed('Label'));
    act(() => result.current.dispatch({ type: 'results', text: 'Label', results: [CATALOGUE[3]] }));
    field.value = 'Label';
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', cancelable: true }));
    });
    expect(search).not.toHaveBeenCalled();
    expect(result.current.cart.cart.map((l) => l.product_id)).toEqual(['Label']);
  });
});
