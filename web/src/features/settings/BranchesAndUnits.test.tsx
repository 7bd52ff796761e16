// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { initI18n } from '../../lib/i18n';
import { BranchesTab } from './BranchesTab';
import { UnitsTab } from './UnitsTab';

const api = vi.hoisted(() => ({
  getBranchesFull: vi.fn(),
  createBranch: vi.fn(),
  updateBranch: vi.fn(),
  toggleBranchActive: vi.fn(),
  getUnitMeasures: vi.fn(),
  createUnitMeasure: vi.fn(),
  updateUnitMeasure: vi.fn(),
  deleteUnitMeasure: vi.fn(),
}));
vi.mock('../../lib/api', () => api);

const branch = (id: string, name: string, is_main: boolean, is_active: boolean) => ({
  id,
  name,
  name_ar: null,
  address: null,
  phone: null,
  is_main,
  is_active,
  created_at: '2026-01-01T00:00:00.000Z',
});
const row = (attr: string, value: string) => document.querySelector(`tr[${attr}="${value}"]`) as HTMLElement;

describe('branches tab', () => {
  beforeAll(() => void initI18n('ar'));
  beforeEach(() => {
    Object.values(api).forEach((f) => f.mockReset());
    api.getBranchesFull.mockResolvedValue([branch('b1', 'Main', true, true), branch('b2', 'East', false, false)]);
  });
  afterEach(cleanup);

  it('offers no switch on the main branch, and reloads after switching another', async () => {
    render(<BranchesTab />);
    await screen.findByText('East');
    expect(within(row('data-branch', 'Main')).queryByRole('button', { name: /تعطيل|تفعيل/ })).toBeNull();
    api.toggleBranchActive.mockResolvedValue(null);
    fireEvent.click(within(row('data-branch', 'East')).getByRole('button', { name: 'تفعيل' }));
    await waitFor(() => expect(api.getBranchesFull).toHaveBeenCalledTimes(2));
    expect(api.toggleBranchActive).toHaveBeenCalledWith('b2');
  });

  it('sends nothing for a blank name, and keeps the form open when the back end refuses', async () => {
    render(<BranchesTab />);
    fireEvent.click(await screen.findByRole('button', { name: 'إضافة فرع' }));
    const name = screen.getByLabelText('اسم الفرع');
    fireEvent.change(name, { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'حفظ' }));
    expect(api.createBranch).not.toHaveBeenCalled();
    api.createBranch.mockRejectedValue('فشل إنشاء الفرع');
    fireEvent.change(name, { target: { value: ' West ' } });
    fireEvent.click(screen.getByRole('button', { name: 'حفظ' }));
    await screen.findByText('فشل إنشاء الفرع');
    expect(api.createBranch).toHaveBeenCalledWith({ name: ' West ', name_ar: '', address: '', phone: '' });
    expect(screen.getByTestId('branch-form')).toBeTruthy();
  });
});

describe('units tab', () => {
  beforeAll(() => void initI18n('ar'));
  beforeEach(() => {
    Object.values(api).forEach((f) => f.mockReset());
    api.getUnitMeasures.mockResolvedValue([{ id: 'u1', name: 'Box', name_ar: 'علبة', is_active: false }]);
  });
  afterEach(cleanup);

  it('lists inactive units, saves with "Saved", and ignores a blank name', async () => {
    render(<UnitsTab />);
    await screen.findByText('علبة');
    expect(api.getUnitMeasures).toHaveBeenCalledWith(false);
    const name = screen.getByPlaceholderText('اسم الوحدة');
    fireEvent.change(name, { target: { value: ' ' } });
    fireEvent.click(screen.getByRole('button', { name: 'إضافة' }));
    expect(api.createUnitMeasure).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'تعديل' }));
    expect((name as HTMLInputElement).value).toBe('Box');
    api.updateUnitMeasure.mockResolvedValue(null);
    fireEvent.click(screen.getByRole('button', { name: 'حفظ' }));
    await screen.findByText('Saved');
    expect(api.updateUnitMeasure).toHaveBeenCalledWith('u1', { name: 'Box', name_ar: 'علبة', is_active: false });
    expect((name as HTMLInputElement).value).toBe('');
  });

  it('deletes at once, and shows a refusal while the unit stays', async () => {
    api.deleteUnitMeasure.mockRejectedValue('لا يمكن حذف وحدة مستخدمة في المنتجات');
    render(<UnitsTab />);
    fireEvent.click(await screen.findByRole('button', { name: 'حذف' }));
    await screen.findByText('لا يمكن حذف وحدة مستخدمة في المنتجات');
    expect(api.deleteUnitMeasure).toHaveBeenCalledWith('u1');
    expect(screen.getByText('علبة')).toBeTruthy();
  });
});
