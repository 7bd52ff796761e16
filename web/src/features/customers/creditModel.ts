// The credit card of a customer's detail.
export interface CreditFigures {
  used: number;
  available: number;
  pct: number;
  tone: 'danger' | 'warning' | 'primary';
}

export function creditFigures(balance: number, limit: number): CreditFigures {
  const pct = limit > 0 ? Math.min(100, Math.round((balance / limit) * 100)) : 0;
  return { used: balance, available: Math.max(0, limit - balance), pct, tone: pct > 80 ? 'danger' : pct > 50 ? 'warning' : 'primary' };
}

// The payment field is clamped to the balance when it loses the focus; nothing to pay clamps to 0.
export function paymentRefusal(amount: number, accountId: string): boolean {
  return amount <= 0 || accountId === '';
}
