import { Select, type SelectOption } from './Select';
import { shownName } from '../lib/format';
import { formatMoney } from '../lib/money';
import { paymentMethodForAccount } from '../lib/errors';
import './controls.css';

export interface PayingAccount {
  id: string;
  name: string;
  name_ar?: string | null;
  current_balance: number;
  account_type?: string | null;
}

// An account offered to pay from: its name and its balance.
export function accountChoice(a: PayingAccount): SelectOption {
  return { value: a.id, label: `${shownName(a)} — ${formatMoney(a.current_balance)}` };
}

// The account a payment goes out of, each offered with its balance, and the method that follows
// from the account's type: never chosen, shown read-only as the back end will store it.
export function AccountMethodFields({
  accounts,
  accountId,
  onAccount,
  selectId,
  accountLabel,
  methodLabel,
  methodText,
  methodTestId,
}: {
  accounts: PayingAccount[];
  accountId: string;
  onAccount: (id: string) => void;
  selectId: string;
  accountLabel: string;
  methodLabel: string;
  methodText: (method: string) => string;
  methodTestId: string;
}) {
  const method = paymentMethodForAccount(accounts.find((a) => a.id === accountId));
  return (
    <>
      <Select id={selectId} label={accountLabel} value={accountId} onChange={(e) => onAccount(e.target.value)} options={accounts.map(accountChoice)} />
      <div className="field">
        <span className="field-label">{methodLabel}</span>
        <div className="field-readonly" data-testid={methodTestId}>
          {methodText(method)}
        </div>
      </div>
    </>
  );
}
