// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { initI18n } from '../../lib/i18n';
import { ExpenseDialog } from './ExpenseDialog';

const api = vi.hoisted(() => ({
  createExpense: vi.fn(),
  updateExpense: vi.fn(),
  createExpenseCategory: vi.fn(),
}));
vi.mock('../../lib/api', () => api);

const categories = [{ id: 'c1', tenant_id: 't', name: 'Rent', name_ar: 'إيجار', color: '#111111', is_active: true }];
const accounts = [{ id: 'a1', name: 'Cash box' }];

function open(overrides: Partial<Parameters<typeof ExpenseDialog>[0]> = {}) {
  const props = {
    expense: null,
    template: null,
    categories,
    accounts,
    userId: 'u1',
    onClose: vi.fn(),
    onSaved: vi.fn(),
    onDataChanged: vi.fn(),
    showToast: vi.fn(),
    showError: vi.fn(),
    ...overrides,
  };
  render(<ExpenseDialog {...props} />);
  return props;
}

const amount = () => screen.getByLabelText(/المبلغ/) as HTMLInputElement;
const save = () => fireEvent.click(screen.getByRole('button', { name: 'حفظ' }));

describe('expense dialog', () => {
  beforeAll(() => void initI18n('ar'));
  beforeEach(() => Object.values(api).forEach((f) => f.mockReset()));
  afterEach(cleanup);

  it('marks each failing field, sends nothing, and clears a message when its field is edited', () => {
    open();
    expect(document.activeElement).toBe(amount());
    save();
    expect(screen.getAllByText('هذا الحقل مطلوب')).toHaveLength(2); // amount and description
    expect(api.createExpense).not.toHaveBeenCalled();
    fireEvent.change(amount(), { target: { value: '12.5' } });
    expect(screen.getAllByText('هذا الحقل مطلوب')).toHaveLength(1);
  });

  it('sends the typed amount in minor units and reports success', async () => {
    api.createExpense.mockResolvedValue({});
    const props = open();
    fireEvent.change(amount(), { target: { value: '12.5' } });
    fireEvent.change(screen.getByLabelText(/الوصف/), { target: { value: 'Tea' } });
    save();
    await waitFor(() => expect(props.onSaved).toHaveBeenCalled());
    expect(api.createExpense).toHaveBeenCalledWith('u1', expect.objectContaining({ amount: 1250, description: 'Tea', category_id: 'c1', account_id: 'a1' }));
    expect(props.showToast).toHaveBeenCalledWith('تم حفظ المصروف.');
  });

  it('keeps the dialog open with the refusal shown', async () => {
    api.updateExpense.mockRejectedValue('الرصيد غير كافٍ');
    const expense = {
      id: 'e1',
      description: 'Tea',
      amount: 500,
      category_id: 'c1',
      category_name: 'Rent',
      category_name_ar: 'إيجار',
      category_color: '#111111',
      payment_method: 'cash',
      expense_date: '2024-01-02',
      account_id: 'a1',
      account_name: 'Cash box',
      created_by_name: 'A',
      created_at: '',
      notes: null,
    };
    const props = open({ expense });
    expect(amount().value).toBe('5');
    save();
    await waitFor(() => expect(props.showError).toHaveBeenCalledWith('الرصيد غير كافٍ'));
    expect(api.updateExpense).toHaveBeenCalledWith('e1', 'u1', expect.objectContaining({ amount: 500 }));
    expect(props.onSaved).not.toHaveBeenCalled();
  });

  it('closes on Escape', () => {
    const props = open();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(props.onClose).toHaveBeenCalled();
  });

  it('makes a category on the spot and selects it, keeping the dialog', async () => {
    api.createExpenseCategory.mockResolvedValue({ id: 'c9', name: 'Fuel', name_ar: 'Fuel', color: '#0FA3A6' });
    const props = open();
    fireEvent.click(screen.getByRole('button', { name: 'إضافة تصنيف' }));
    fireEvent.change(screen.getByPlaceholderText('اسم التصنيف'), { target: { value: 'Fuel' } });
    fireEvent.click(screen.getAllByRole('button', { name: 'إضافة تصنيف' })[1]);
    await waitFor(() => expect(props.onDataChanged).toHaveBeenCalled());
    expect(api.createExpenseCategory).toHaveBeenCalledWith({ name: 'Fuel', name_ar: 'Fuel', color: '#0FA3A6', icon: 'folder' });
    expect((screen.getByLabelText(/التصنيف\*/) as HTMLSelectElement).value).toBe('c9');
    expect(screen.queryByPlaceholderText('اسم التصنيف')).toBeNull();
  });
});
