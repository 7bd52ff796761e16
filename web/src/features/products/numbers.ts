// Counts typed by people or found in files. Money is read by lib/money.ts.
import { westernDigits } from '../../lib/money';

// A plain non-negative decimal: digits, at most one ".", no sign other than "+", no exponent.
const DECIMAL = /^\+?(\d*)(?:\.(\d*))?$/;

// A count cell (minimum stock): unreadable or negative gives the default 0; fractions round.
export function readWholeNumber(raw: string): number {
  const m = DECIMAL.exec(westernDigits(raw).replace(/[,\s٬]/g, ''));
  if (!m || (m[1] === '' && (m[2] ?? '') === '')) return 0;
  const n = Number(m[1] || '0') + ((m[2] ?? '')[0] >= '5' ? 1 : 0);
  return Number.isSafeInteger(n) ? n : 0;
}
