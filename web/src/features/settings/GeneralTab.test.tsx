// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { initI18n } from '../../lib/i18n';
import { GeneralTab } from './GeneralTab';

const api = vi.hoisted(() => ({
  getTenantSettings: vi.fn(),
  getVavaraziLogo: vi.fn(),
  saveVavaraziLogo: vi.fn(),
  updateTenantSettings: vi.fn(),
  checkForUpdate: vi.fn(),
  installUpdate: vi.fn(),
}));
vi.mock('../../lib/api', () => api);

const profile = {
  id: 't1',
  name: 'Nile',
  name_ar: null,
  license_number: null,
  phone: '0912',
  address: null,
  currency_code: 'SDG',
  timezone: 'Africa/Khartoum',
  receipt_header: null,
  receipt_footer: 'Thanks',
  print_logo: null,
};

const picker = () => screen.getByTestId('logo-picker') as HTMLInputElement;
const choose = (size: number) => fireEvent.change(picker(), { target: { files: [new File([new Uint8Array(size)], 'logo.png', { type: 'image/png' })] } });

describe('general tab', () => {
  beforeAll(() => void initI18n('ar'));
  beforeEach(() => {
    Object.values(api).forEach((f) => f.mockReset());
    api.getTenantSettings.mockResolvedValue(profile);
    api.getVavaraziLogo.mockResolvedValue(null);
    api.saveVavaraziLogo.mockResolvedValue('/data/logos/t1.png');
    api.updateTenantSettings.mockResolvedValue(profile);
  });
  afterEach(cleanup);

  it.each([
    [500_000, true],
    [500_001, false],
  ])(
    'a logo of %i bytes is sent: %s',
    async (size, sent) => {
      render(<GeneralTab />);
      await screen.findByTestId('logo-block'); // a missing print_logo counts as ticked
      choose(size);
      if (sent) {
        await screen.findByText('تم حفظ الشعار بنجاح');
        const base64 = api.saveVavaraziLogo.mock.calls[0][0] as string;
        expect(base64.startsWith('data:')).toBe(false);
        expect(atob(base64)).toHaveLength(size);
        expect(screen.getByRole('img', { name: 'الشعار' })).toBeTruthy();
      } else {
        await screen.findByText('حجم الشعار يجب أن لا يتجاوز 500KB');
        expect(api.saveVavaraziLogo).not.toHaveBeenCalled();
      }
      expect(picker().value).toBe('');
    },
    15_000,
  ); // reading half a megabyte through jsdom's FileReader is slow on a loaded machine

  it('removes the logo from the screen only: no command, and the stored one returns on reopening', async () => {
    api.getVavaraziLogo.mockResolvedValue('data:image/png;base64,AAAA');
    const { unmount } = render(<GeneralTab />);
    await screen.findByRole('img', { name: 'الشعار' });
    fireEvent.click(screen.getByRole('button', { name: 'إزالة الشعار' }));
    expect(screen.queryByRole('img', { name: 'الشعار' })).toBeNull();
    expect(screen.getByRole('button', { name: 'رفع شعار' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'إزالة الشعار' })).toBeNull();
    expect(api.saveVavaraziLogo).not.toHaveBeenCalled();
    expect(api.updateTenantSettings).not.toHaveBeenCalled();
    unmount();
    render(<GeneralTab />);
    await screen.findByRole('img', { name: 'الشعار' });
  });

  it('shows SDG for an empty currency yet sends it empty, and sends the logo switch off', async () => {
    render(<GeneralTab />);
    const currency = (await screen.findByLabelText('العملة')) as HTMLInputElement;
    fireEvent.change(currency, { target: { value: '' } });
    expect(currency.value).toBe('SDG');
    fireEvent.click(screen.getByLabelText('طباعة الشعار على الإيصال'));
    expect(screen.queryByTestId('logo-block')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'حفظ' }));
    await screen.findByText('تم حفظ الإعدادات بنجاح');
    expect(api.updateTenantSettings).toHaveBeenCalledWith({
      name: 'Nile',
      name_ar: '',
      license_number: '',
      phone: '0912',
      address: '',
      currency_code: '',
      timezone: 'Africa/Khartoum',
      receipt_header: '',
      receipt_footer: 'Thanks',
      print_logo: false,
    });
  });

  it('shows release notes as text, and an install answer ends the spinning', async () => {
    api.checkForUpdate.mockResolvedValue({
      configured: true,
      available: true,
      version: '0.3.0',
      current_version: '0.2.2',
      notes: '<b>x</b>\nline2',
      pub_date: null,
    });
    api.installUpdate.mockResolvedValue({ success: false, message: 'التثبيت التلقائي غير مدعوم على هذا النظام' });
    render(<GeneralTab />);
    fireEvent.click(await screen.findByRole('button', { name: 'التحقق من التحديثات' }));
    const notes = await screen.findByTestId('update-notes');
    expect(notes.textContent).toBe('<b>x</b>\nline2');
    expect(notes.querySelector('b')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'تثبيت وإعادة التشغيل' }));
    await screen.findByText('التثبيت التلقائي غير مدعوم على هذا النظام');
    await waitFor(() => expect((screen.getByRole('button', { name: 'تثبيت وإعادة التشغيل' }) as HTMLButtonElement).disabled).toBe(false));
  });

  it('shows an unconfigured feed without an install button', async () => {
    api.checkForUpdate.mockResolvedValue({ configured: false, available: false, version: '', current_version: '0.2.2', notes: null, pub_date: null });
    render(<GeneralTab />);
    fireEvent.click(await screen.findByRole('button', { name: 'التحقق من التحديثات' }));
    await screen.findByText('لم يتم تكوين خادم التحديث.');
    expect(screen.queryByRole('button', { name: 'تثبيت وإعادة التشغيل' })).toBeNull();
  });
});
