// @vitest-environment jsdom
import { cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { initI18n } from '../lib/i18n';
import { PaymentsPanel } from './PartyPanels';

initI18n('ar');
afterEach(cleanup);

const rows = [
  {
    id: 'p1',
    amount: 1250,
    payment_method: 'cash',
    account_name: 'Till',
    notes: 'first',
    invoice_number: 'INV-7',
    created_by_name: 'Sara',
    day: '2026-03-01T10:00:00',
  },
  {
    id: 'p2',
    amount: 500,
    payment_method: 'bank_transfer',
    account_name: 'Main Bank Account',
    // The account by the one name rule: its Arabic name.
    account_name_ar: 'الحساب البنكي',
    notes: null,
    invoice_number: null,
    created_by_name: 'Omar',
    day: '2026-03-02T09:00:00',
  },
];

describe('PaymentsPanel', () => {
  it.each([
    {
      name: 'a customer: plain amounts, no invoice column',
      props: {},
      cells: [
        ['01/03/2026', '12.50', 'نقداً', 'Till', 'first', 'Sara'],
        ['02/03/2026', '5.00', 'تحويل بنكي', 'الحساب البنكي', '—', 'Omar'],
      ],
      amountSpan: null,
    },
    {
      name: 'a supplier: marked amounts and the invoice paid',
      props: { amountClass: 'detail-primary', invoice: (p: (typeof rows)[number]) => p.invoice_number },
      cells: [
        ['01/03/2026', '12.50', 'نقداً', 'Till', 'INV-7', 'first', 'Sara'],
        ['02/03/2026', '5.00', 'تحويل بنكي', 'الحساب البنكي', '—', '—', 'Omar'],
      ],
      amountSpan: 'detail-primary',
    },
  ])('$name', ({ props, cells, amountSpan }) => {
    render(<PaymentsPanel rows={rows} headers={[]} day={(p) => p.day} testId="pays" {...props} />);
    const trs = within(screen.getByTestId('pays')).getAllByRole('row').slice(1);
    expect(
      trs.map((tr) =>
        within(tr)
          .getAllByRole('cell')
          .map((td) => td.textContent),
      ),
    ).toEqual(cells);
    expect(within(trs[0]).getAllByRole('cell')[1].querySelector('span')?.className ?? null).toBe(amountSpan);
  });
});
