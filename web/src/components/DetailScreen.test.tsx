// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { initI18n } from '../lib/i18n';
import { DetailTable, StatementTable } from './DetailScreen';

initI18n('ar');
afterEach(cleanup);

describe('StatementTable', () => {
  it('shows each line with its kind, debit and credit only where non-zero, and the running balance', () => {
    const rows = [
      { date: '2026-03-01T10:00:00.000Z', description: 'INV-1', debit: 5500, credit: 0, running_balance: 5500, row_type: 'invoice' },
      { date: '2026-03-02T09:00:00.000Z', description: 'PAY-1', debit: 0, credit: 1250, running_balance: 4250, row_type: 'payment' },
    ];
    render(
      <StatementTable
        rows={rows}
        testId="st"
        headers={['d', 'desc', 'debit', 'credit', 'bal']}
        kind={(r) => (r.row_type === 'invoice' ? { variant: 'warning', label: 'فاتورة' } : { variant: 'success', label: 'دفعة' })}
      />,
    );
    const cells = within(screen.getByTestId('st'))
      .getAllByRole('row')
      .slice(1)
      .map((tr) =>
        within(tr)
          .getAllByRole('cell')
          .map((td) => td.textContent),
      );
    expect(cells).toEqual([
      ['01/03/2026', 'فاتورة INV-1', '55.00', '', '55.00'],
      ['02/03/2026', 'دفعة PAY-1', '', '12.50', '42.50'],
    ]);
  });

  it('says "no results" for an empty statement instead of an empty table', () => {
    render(<StatementTable rows={[]} testId="st" headers={['a', 'b', 'c', 'd', 'e']} kind={() => ({ variant: 'success', label: '' })} />);
    expect(screen.queryByTestId('st')).toBeNull();
    expect(screen.getByText('لا توجد نتائج')).toBeTruthy();
  });
});

describe('DetailTable', () => {
  it('opens a row on a click only when the table is given onRowClick', () => {
    const open = vi.fn();
    const rows = [{ id: 'x', n: 1 }];
    const { rerender } = render(<DetailTable rows={rows} headers={['n']} rowKey={(r) => r.id} cells={(r) => [r.n]} onRowClick={open} testId="t" />);
    fireEvent.click(screen.getByText('1'));
    expect(open).toHaveBeenCalledWith(rows[0]);
    rerender(<DetailTable rows={rows} headers={['n']} rowKey={(r) => r.id} cells={(r) => [r.n]} testId="t" />);
    expect(screen.getByText('1').closest('tr')?.className).toBe('');
  });
});
