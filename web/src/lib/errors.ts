// How a rejection becomes a text on screen. Commands reject with their own text (a string); other
// failures (a thrown Error, nothing at all) get the caller's fallback.
import { FIXED } from './fixedTexts';

export const GENERIC_ERROR_TEXT = FIXED.genericError;

export function errorText(rejection: unknown, fallback: string = GENERIC_ERROR_TEXT): string {
  if (typeof rejection === 'string' && rejection !== '') return rejection;
  if (rejection instanceof Error && rejection.message !== '') return rejection.message;
  return fallback;
}

// The payment method sent along with an account: a bank account pays by transfer, all others cash.
export function paymentMethodForAccount(account: { account_type?: string | null } | null | undefined): string {
  return account?.account_type === 'bank' ? 'bank_transfer' : 'cash';
}
