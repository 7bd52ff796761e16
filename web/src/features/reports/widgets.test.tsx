// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { initI18n } from '../../lib/i18n';
import { reportTab } from './widgets';

initI18n('ar');
afterEach(cleanup);

describe('reportTab', () => {
  it.each([
    { answer: 'pending', load: () => new Promise<string>(() => {}), shown: 'جاري التحميل...', failed: false },
    { answer: 'a failure', load: () => Promise.reject('refused'), shown: 'لا توجد بيانات للعرض', failed: true },
    { answer: 'a report', load: () => Promise.resolve('the report'), shown: 'the report', failed: false },
  ])('shows $shown for $answer', async ({ load, shown, failed }) => {
    const onError = vi.fn();
    const Tab = reportTab(load, ({ data }: { data: string }) => <p>{data}</p>);
    render(<Tab onError={onError} />);
    expect(await screen.findByText(shown)).toBeTruthy();
    expect(onError.mock.calls).toEqual(failed ? [['refused']] : []);
  });
});
