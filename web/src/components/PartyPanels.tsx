import { useState, type ReactNode } from 'react';

import { DateRange, DetailTable, StatementTable, type StatementLine } from './DetailScreen';
import { PaymentMethodBadge } from './PaymentMethodBadge';
import type { BadgeVariant } from './StatusBadge';
import type { CustomerPayment } from '../lib/commands.gen';
import { formatDate, shownName } from '../lib/format';
import { formatMoney } from '../lib/money';

// The tab panels that a customer's screen and a supplier's screen both show.

export interface DayRange {
  from: string;
  to: string;
  onFrom: (day: string) => void;
  onTo: (day: string) => void;
}

// The from/to days a statement is read for, both open ('') at first.
export function useDayRange(): DayRange {
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  return { from, to, onFrom: setFrom, onTo: setTo };
}

// The statement tab: the from/to days over the running statement.
export function StatementPanel<R extends StatementLine>({
  range,
  ...table
}: {
  range: DayRange;
  rows: R[];
  headers: [string, string, string, string, string];
  kind: (row: R) => { variant: BadgeVariant; label: string };
  testId: string;
}) {
  return (
    <div className="app-card detail-panel">
      <DateRange {...range} />
      <StatementTable {...table} />
    </div>
  );
}

// A payment as both profiles list it (a supplier's also names the invoice it paid).
export type RecordedPayment = Omit<CustomerPayment, 'created_at'>;

// The payments tab, a row a payment: its day, the amount (in `amountClass` when given), the method,
// the account, the invoice it paid (only when `invoice` is given), the notes and who recorded it.
// `headers` name those columns in that order.
export function PaymentsPanel<P extends RecordedPayment>({
  rows,
  headers,
  day,
  amountClass,
  invoice,
  testId,
}: {
  rows: P[];
  headers: string[];
  day: (payment: P) => string;
  amountClass?: string;
  invoice?: (payment: P) => string | null | undefined;
  testId: string;
}) {
  const amount = (p: P): ReactNode => (amountClass ? <span className={amountClass}>{formatMoney(p.amount)}</span> : formatMoney(p.amount));
  return (
    <div className="app-card detail-panel">
      <DetailTable
        rows={rows}
        testId={testId}
        headers={headers}
        rowKey={(p) => p.id}
        cells={(p) => [
          formatDate(day(p)),
          amount(p),
          <PaymentMethodBadge method={p.payment_method} />,
          shownName({ name: p.account_name, name_ar: p.account_name_ar }),
          ...(invoice ? [invoice(p) || '—'] : []),
          p.notes || '—',
          p.created_by_name,
        ]}
      />
    </div>
  );
}
