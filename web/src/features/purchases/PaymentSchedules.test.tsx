// @vitest-environment jsdom
import { useState } from 'react';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { PaymentSchedule } from '../../lib/commands.gen';
import { initI18n } from '../../lib/i18n';
import { PaymentSchedules } from './PaymentSchedules';

const api = vi.hoisted(() => ({ createPaymentSchedule: vi.fn(), deletePaymentSchedule: vi.fn(), markSchedulePaid: vi.fn() }));
vi.mock('../../lib/api', () => api);
vi.mock('../../lib/auth', () => ({ useAuth: () => ({ user: { id: 'u1' } }) }));

const schedule = (id: string, is_paid: boolean): PaymentSchedule => ({
  id,
  invoice_id: 'inv',
  due_date: '2099-01-01',
  amount: 2000,
  note: null,
  is_paid,
  paid_at: null,
  payment_id: null,
  account_id: null,
  created_at: '2026-12-16T00:00:00.000Z',
});

function Harness({ initial }: { initial: PaymentSchedule[] }) {
  const [schedules, setSchedules] = useState(initial);
  return (
    <PaymentSchedules
      invoice={{ id: 'inv', status: 'confirmed', payment_status: 'partial' }}
      schedules={schedules}
      setSchedules={setSchedules}
      accounts={[{ id: 'a1', name: 'Bank', name_ar: null, account_type: 'bank', current_balance: 100000 }]}
      onReload={() => {}}
    />
  );
}

const entry = () => screen.queryByTestId('schedule-entry');
const rows = () => screen.queryAllByRole('row').length - 1; // less the header row

describe('instalment panel', () => {
  beforeAll(() => void initI18n('ar'));
  beforeEach(() => Object.values(api).forEach((f) => f.mockReset()));
  afterEach(cleanup);

  it('keeps an unfinished entry open without a call, and closes it even when the back end refuses', async () => {
    api.createPaymentSchedule.mockRejectedValue('المبلغ يتجاوز المتبقي');
    render(<Harness initial={[schedule('s1', false)]} />);
    fireEvent.click(screen.getByTestId('schedule-add'));
    fireEvent.click(screen.getByTestId('schedule-save'));
    expect(entry()).not.toBeNull();
    expect(api.createPaymentSchedule).not.toHaveBeenCalled();

    fireEvent.change(screen.getByTestId('schedule-due'), { target: { value: '2099-02-01' } });
    const amount = document.getElementById('schedule-amount')!;
    fireEvent.focus(amount);
    fireEvent.change(amount, { target: { value: '30' } });
    fireEvent.blur(amount);
    fireEvent.click(screen.getByTestId('schedule-save'));
    await screen.findByText('المبلغ يتجاوز المتبقي');
    expect(api.createPaymentSchedule).toHaveBeenCalledWith('inv', { due_date: '2099-02-01', amount: 3000, note: null });
    expect(entry()).toBeNull();
    expect(rows()).toBe(1);
  });

  it('offers pay and delete on unpaid rows only, and removes a deleted row without a reload', async () => {
    api.deletePaymentSchedule.mockResolvedValue(null);
    render(<Harness initial={[schedule('s1', true), schedule('s2', false)]} />);
    expect(screen.getAllByTestId('schedule-pay')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'حذف' }));
    fireEvent.click(screen.getAllByRole('button', { name: 'تأكيد' }).at(-1)!);
    await waitFor(() => expect(rows()).toBe(1));
    expect(api.deletePaymentSchedule).toHaveBeenCalledWith('s2');
  });
});
