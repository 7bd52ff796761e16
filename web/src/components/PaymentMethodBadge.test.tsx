// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { initI18n } from '../lib/i18n';
import { PaymentMethodBadge } from './PaymentMethodBadge';

initI18n('ar');
afterEach(cleanup);

describe('PaymentMethodBadge', () => {
  it.each([
    { method: 'cash', html: '<span class="badge badge-success">نقداً</span>' },
    { method: 'bank_transfer', html: '<span class="badge badge-neutral">تحويل بنكي</span>' },
    { method: 'card', html: '<span class="badge badge-neutral">تحويل بنكي</span>' },
  ])('$method', ({ method, html }) => {
    expect(render(<PaymentMethodBadge method={method} />).container.innerHTML).toBe(html);
  });
});
