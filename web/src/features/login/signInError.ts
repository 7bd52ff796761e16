import type { TFunction } from 'i18next';

import { BRIDGE_KEY_REFUSED } from '../../lib/invoke';

// What the sign-in screen says for a failed sign-in: the back end's own text, words for a page
// without the bridge's key, and the credentials text only when nothing else was said.
export function signInErrorText(rejection: unknown, t: TFunction): string {
  if (rejection === BRIDGE_KEY_REFUSED) return t('auth.noBridgeKey');
  if (typeof rejection === 'string' && rejection !== '') return rejection;
  if (rejection instanceof Error && rejection.message !== '') return rejection.message;
  return t('auth.loginError');
}
