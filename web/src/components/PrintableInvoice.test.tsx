// @vitest-environment jsdom
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { i18n, initI18n } from '../lib/i18n';
import { PrintableInvoice, type PrintableInvoiceProps } from './PrintableInvoice';

const api = vi.hoisted(() => ({ getTenantSettings: vi.fn(), getVavaraziLogo: vi.fn() }));
vi.mock('../lib/api', () => api);

const sheet = (p: Partial<PrintableInvoiceProps>): PrintableInvoiceProps => ({
  type: 'purchase',
  invoiceNumber: 'PUR-00001',
  date: '2026-01-02',
  partyName: 'S1',
  partyLabel: 'المورد',
  items: [
    { id: 'a', product_name: 'Panadol', batch_number: 'B1', expiry_date: '2027-03-01', quantity: 2, unit_cost: 1000, subtotal: 2000 },
    { id: 'b', product_name: 'Amoxil', batch_number: null, expiry_date: '', quantity: 3, unit_price: 250, subtotal: 750 },
  ],
  subtotal: 2750,
  discount: 0,
  taxAmount: 0,
  total: 2750,
  ...p,
});

const headers = () => Array.from(document.querySelectorAll('.print-invoice th')).map((th) => th.textContent);
const cells = (row: number) => Array.from(document.querySelectorAll('.print-invoice tbody tr')[row].querySelectorAll('td')).map((td) => td.textContent);

describe('printable invoice', () => {
  beforeAll(() => void initI18n('ar'));
  beforeEach(() => {
    api.getTenantSettings.mockReset().mockRejectedValue('no settings');
    api.getVavaraziLogo.mockReset().mockRejectedValue('no logo');
  });
  afterEach(cleanup);

  it('gives a purchase its batch and expiry columns, "—" where a line has none', () => {
    render(<PrintableInvoice {...sheet({})} />);
    expect(headers()).toEqual(['#', 'اسم المنتج', 'رقم الدفعة', 'تاريخ الانتهاء', 'الكمية', 'سعر التكلفة', 'الإجمالي']);
    expect(cells(0)).toEqual(['1', 'Panadol', 'B1', '2027-03-01', '2', '10.00', '20.00']);
    expect(cells(1)).toEqual(['2', 'Amoxil', '—', '—', '3', '2.50', '7.50']);
  });

  it('gives a sale neither column and labels the price as the till does', () => {
    render(<PrintableInvoice {...sheet({ type: 'sale' })} />);
    expect(headers()).toEqual(['#', 'اسم المنتج', 'الكمية', i18n.t('pos.price'), 'الإجمالي']);
  });

  it('prints the default name and footer when the settings fail, and no zero discount or tax', async () => {
    render(<PrintableInvoice {...sheet({})} />);
    await waitFor(() => expect(api.getTenantSettings).toHaveBeenCalled());
    const name = i18n.t('pos.receiptVavaraziName');
    expect(document.querySelector('.print-invoice-name')?.textContent).toBe(name);
    expect(document.querySelector('.print-invoice-foot')?.textContent).toContain(name);
    expect(screen.queryByText('الخصم')).toBeNull();
    expect(screen.queryByText('ضريبة القيمة المضافة')).toBeNull();
  });

  it('prints a discount with its minus sign and the settings name once loaded', async () => {
    api.getTenantSettings.mockResolvedValue({ name: 'Nile', name_ar: null, phone: '', address: null, receipt_footer: null });
    render(<PrintableInvoice {...sheet({ discount: 500, taxAmount: 140, total: 2390 })} />);
    await screen.findByText('Nile', { selector: '.print-invoice-name' });
    expect(screen.getByText('الخصم').nextSibling?.textContent).toMatch(/^-5\.00 /);
    expect(screen.getByText('ضريبة القيمة المضافة').nextSibling?.textContent).toMatch(/^1\.40 /);
  });
});
