// @vitest-environment jsdom
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { initI18n } from '../../lib/i18n';
import { Warehouse } from './Warehouse';

const api = vi.hoisted(() => ({
  getStockMovements: vi.fn(),
  getStorageLocations: vi.fn(),
  getLocationBatches: vi.fn(),
  disposeBatch: vi.fn(),
  recallBatch: vi.fn(),
  searchProductsPos: vi.fn(),
  transferStock: vi.fn(),
  getSupplierReturns: vi.fn(),
  getSuppliersFull: vi.fn(),
  getPurchaseInvoices: vi.fn(),
  getInvoiceBatches: vi.fn(),
  createSupplierReturn: vi.fn(),
  confirmSupplierReturn: vi.fn(),
  getLowStockProducts: vi.fn(),
  writeAuditLog: vi.fn(),
}));
vi.mock('../../lib/api', () => api);
vi.mock('../../lib/auth', () => ({ useAuth: () => ({ user: { id: 'u1' } }) }));

// The screen's first load imports every tab; on a loaded machine that takes more than a second.
configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 20000 });

const LOCATIONS = [
  { id: 'l1', name: 'Shelf', name_ar: 'الرف', is_active: true },
  { id: 'l0', name: 'Old', name_ar: null, is_active: false },
  { id: 'l2', name: 'Fridge', name_ar: 'الثلاجة', is_active: true },
];
const BATCH = {
  id: 'b1',
  product_id: 'p1',
  product_name: 'Panadol',
  product_name_ar: null,
  batch_number: 'B1',
  expiry_date: null,
  quantity_current: 5,
  unit_cost: 250,
};

function Where() {
  const loc = useLocation();
  return <pre data-testid="where">{JSON.stringify({ path: loc.pathname, state: loc.state })}</pre>;
}

function show(tab?: string) {
  render(
    <MemoryRouter initialEntries={['/warehouse']}>
      <Routes>
        <Route path="/warehouse" element={<Warehouse />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
  if (tab) fireEvent.click(document.querySelector(`[data-tab="${tab}"]`)!);
}

describe('warehouse screen', () => {
  beforeAll(() => void initI18n('ar'));
  beforeEach(() => {
    Object.values(api).forEach((f) => f.mockReset());
    api.getStockMovements.mockResolvedValue([]);
    api.getStorageLocations.mockResolvedValue(LOCATIONS);
    api.getLocationBatches.mockResolvedValue([BATCH]);
    api.writeAuditLog.mockResolvedValue(null);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('opens on the movements tab and mounts only the open tab', async () => {
    show();
    await screen.findByText('لا توجد حركات مخزون');
    expect(api.getStockMovements).toHaveBeenCalledWith(expect.any(String), { movementType: '', dateFrom: '', dateTo: '', limit: 500 });
    fireEvent.click(document.querySelector('[data-tab="inventory"]')!);
    expect(screen.queryByTestId('tab-movements')).toBeNull();
    await screen.findByText('Panadol');
    expect(api.getLocationBatches).toHaveBeenCalledWith('l1');
  });

  it('checks the dispose quantity in the page, then sends it with an empty reason as null', async () => {
    api.disposeBatch.mockResolvedValue(null);
    show('inventory');
    fireEvent.click(await screen.findByRole('button', { name: 'إتلاف دفعة' }));
    const dialog = screen.getByTestId('dispose-dialog');
    const qty = within(dialog).getByLabelText(/الكمية المُتلفة/) as HTMLInputElement;
    expect(qty.value).toBe('1');
    for (const [typed, text] of [
      ['0', 'يجب إدخال كمية صحيحة أكبر من صفر'],
      ['6', 'الكمية المطلوبة أكبر من الكمية المتاحة'],
    ]) {
      fireEvent.change(qty, { target: { value: typed } });
      fireEvent.click(within(dialog).getByTestId('dispose-confirm'));
      expect(within(dialog).getByTestId('dispose-error').textContent).toBe(text);
    }
    expect(api.disposeBatch).not.toHaveBeenCalled();
    fireEvent.change(qty, { target: { value: '2' } });
    fireEvent.click(within(dialog).getByTestId('dispose-confirm'));
    await waitFor(() => expect(screen.queryByTestId('dispose-dialog')).toBeNull());
    expect(api.disposeBatch).toHaveBeenCalledWith(expect.any(String), 'u1', 'b1', 2, null);
    expect(api.getLocationBatches).toHaveBeenCalledTimes(2);
  });

  it('keeps the dispose dialog open with the back end refusal', async () => {
    api.disposeBatch.mockRejectedValue('الدفعة غير موجودة');
    show('inventory');
    fireEvent.click(await screen.findByRole('button', { name: 'إتلاف دفعة' }));
    fireEvent.click(screen.getByTestId('dispose-confirm'));
    expect((await screen.findByTestId('dispose-error')).textContent).toBe('الدفعة غير موجودة');
  });

  it('recalls the trimmed number and lists every affected batch', async () => {
    api.recallBatch.mockResolvedValue([
      { id: 'b1', product_name: 'Panadol', location_name: 'Shelf', quantity_recalled: 5 },
      { id: 'b9', product_name: 'Adol', location_name: 'Store', quantity_recalled: 3 },
    ]);
    show('inventory');
    fireEvent.click(await screen.findByTestId('recall-open'));
    const dialog = screen.getByTestId('recall-dialog');
    const number = within(dialog).getByLabelText('رقم الدفعة');
    fireEvent.change(number, { target: { value: '   ' } });
    fireEvent.click(within(dialog).getByTestId('recall-confirm'));
    expect(within(dialog).getByTestId('recall-error').textContent).toBe('هذا الحقل مطلوب');
    fireEvent.change(number, { target: { value: ' B1 ' } });
    fireEvent.click(within(dialog).getByTestId('recall-confirm'));
    expect(await within(dialog).findByText('الدفعات المتأثرة (2)')).toBeTruthy();
    expect(api.recallBatch).toHaveBeenCalledWith(expect.any(String), 'u1', 'B1', null);
  });

  it('searches after a pause, offers at most eight hits and starts with the first two active locations', async () => {
    vi.useFakeTimers();
    api.searchProductsPos.mockResolvedValue(Array.from({ length: 10 }, (_, i) => ({ product_id: `p${i}`, product_name: `Drug ${i}`, batches: [] })));
    show('transfer');
    await act(async () => {
      await Promise.resolve();
    });
    expect((document.getElementById('wh-transfer-from') as HTMLSelectElement).value).toBe('l1');
    expect((document.getElementById('wh-transfer-to') as HTMLSelectElement).value).toBe('l2');
    const search = document.getElementById('wh-transfer-search')!;
    fireEvent.change(search, { target: { value: 'dr' } });
    fireEvent.change(search, { target: { value: 'dru' } });
    await act(async () => {
      vi.advanceTimersByTime(299);
    });
    expect(api.searchProductsPos).not.toHaveBeenCalled();
    await act(async () => {
      vi.advanceTimersByTime(1);
      await Promise.resolve();
    });
    expect(api.searchProductsPos).toHaveBeenCalledTimes(1);
    expect(api.searchProductsPos).toHaveBeenCalledWith(expect.any(String), 'dru');
    expect(screen.getByTestId('transfer-hits').querySelectorAll('li')).toHaveLength(8);
    fireEvent.change(search, { target: { value: ' ' } });
    await act(async () => {
      vi.advanceTimersByTime(400);
    });
    expect(api.searchProductsPos).toHaveBeenCalledTimes(1);
  });

  it('with one active location leaves "to" unset and the transfer disabled', async () => {
    api.getStorageLocations.mockResolvedValue([LOCATIONS[0]]);
    show('transfer');
    await waitFor(() => expect((document.getElementById('wh-transfer-from') as HTMLSelectElement).value).toBe('l1'));
    expect((document.getElementById('wh-transfer-to') as HTMLSelectElement).value).toBe('');
    expect((screen.getByTestId('transfer-submit') as HTMLButtonElement).disabled).toBe(true);
  });

  it('opens the new-return dialog even when the invoice list is not available', async () => {
    api.getSupplierReturns.mockResolvedValue([]);
    api.getSuppliersFull.mockResolvedValue([{ id: 's1', name: 'Supplier One' }]);
    api.getPurchaseInvoices.mockRejectedValue('unknown command: get_purchase_invoices');
    show('returns');
    fireEvent.click(await screen.findByTestId('return-create'));
    const dialog = screen.getByTestId('return-dialog');
    const supplier = await within(dialog).findByRole('option', { name: 'Supplier One' });
    fireEvent.change(supplier.closest('select')!, { target: { value: 's1' } });
    expect(api.getPurchaseInvoices).toHaveBeenCalledWith(expect.any(String), { supplierId: 's1', status: 'confirmed' });
    expect((await screen.findByTestId('returns-error')).textContent).toBe('unknown command: get_purchase_invoices');
    expect(screen.getByTestId('return-dialog')).toBeTruthy();
    expect((screen.getByTestId('return-save') as HTMLButtonElement).disabled).toBe(true);
  });

  it('confirms a pending return only after the browser confirmation', async () => {
    api.getSupplierReturns.mockResolvedValue([
      {
        id: 'r1',
        return_number: 'SRET-00001',
        supplier_name: 'S',
        invoice_number: null,
        return_date: '2026-01-02',
        item_count: 1,
        total_amount: 500,
        status: 'pending',
      },
      {
        id: 'r2',
        return_number: 'SRET-00002',
        supplier_name: 'S',
        invoice_number: 'INV',
        return_date: '2026-01-02',
        item_count: 1,
        total_amount: 500,
        status: 'confirmed',
      },
    ]);
    api.confirmSupplierReturn.mockResolvedValue(null);
    const ask = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    show('returns');
    const links = await screen.findAllByRole('button', { name: 'تأكيد' });
    expect(links).toHaveLength(1);
    fireEvent.click(links[0]);
    expect(ask).toHaveBeenCalledWith('تأكيد?');
    expect(api.confirmSupplierReturn).not.toHaveBeenCalled();
    fireEvent.click(links[0]);
    await waitFor(() => expect(api.getSupplierReturns).toHaveBeenCalledTimes(2));
    expect(api.confirmSupplierReturn).toHaveBeenCalledWith('r1', 'u1');
    expect(api.writeAuditLog).not.toHaveBeenCalled(); // nobody signed in in storage: no audit entry
    ask.mockRestore();
  });

  it('hands a reorder row to the purchase form', async () => {
    api.getLowStockProducts.mockResolvedValue([
      {
        product_id: 'p1',
        product_name: 'Panadol',
        product_name_ar: 'بنادول',
        unit: 'box',
        current_qty: 0,
        min_stock_level: 10,
        deficit: 10,
        supplier_name: null,
      },
    ]);
    show('reorder');
    expect((await screen.findByTestId('reorder-summary')).textContent).toBe('1 منتج يحتاج إعادة طلب');
    expect(screen.getByText('غير محدد')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'إنشاء طلب شراء' }));
    expect(JSON.parse(screen.getByTestId('where').textContent!)).toEqual({ path: '/purchases/new', state: { productId: 'p1', productName: 'بنادول' } });
  });
});
