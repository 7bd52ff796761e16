// @vitest-environment jsdom
import { act, cleanup, render, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const answers: Record<string, () => Promise<unknown>> = {};
const sent: string[] = [];
vi.mock('./invoke', () => ({
  invoke: (name: string) => {
    sent.push(name);
    return (answers[name] ?? (() => Promise.resolve(null)))();
  },
}));

const { AuthProvider, useAuth } = await import('./auth');
const { announcementTypeOf } = await import('./remoteConfig');

const FIRST_START = { user: null, role: null, permissions: [], token: null, tenant_id: 'default-tenant', isAuthenticated: false };
const SIGNED_OUT = { ...FIRST_START, tenant_id: '' };
const stored = () => JSON.parse(localStorage.getItem('qev-auth') ?? 'null');
const wrapper = ({ children }: { children: ReactNode }) => <AuthProvider>{children}</AuthProvider>;

beforeEach(() => {
  localStorage.clear();
  sent.length = 0;
  for (const k of Object.keys(answers)) delete answers[k];
});
afterEach(cleanup);

describe('remembered sign-in at start-up', () => {
  it.each([
    { name: 'nothing stored', record: null, after: FIRST_START, verify: false },
    { name: 'corrupt text', record: '{x', after: FIRST_START, verify: false },
    { name: 'flag without token', record: JSON.stringify({ ...FIRST_START, user: { id: 'u' }, isAuthenticated: true }), after: SIGNED_OUT, verify: false },
    {
      name: 'rejected token',
      record: JSON.stringify({ ...FIRST_START, user: { id: 'u', tenant_id: 't' }, token: 'bad', tenant_id: 't', isAuthenticated: true }),
      after: SIGNED_OUT,
      verify: true,
    },
  ])('$name', async ({ record, after, verify }) => {
    if (record !== null) localStorage.setItem('qev-auth', record);
    answers.get_current_user = () => Promise.reject('رمز غير صالح');
    const { result } = renderHook(() => useAuth(), { wrapper });
    await waitFor(() => expect(result.current.verifying).toBe(false));
    expect(stored()).toEqual(after);
    expect(sent.includes('get_current_user')).toBe(verify);
  });

  it('keeps a verified sign-in and waits for the answer', async () => {
    const record = { ...FIRST_START, user: { id: 'u', tenant_id: 't' }, token: 'good', tenant_id: 't', isAuthenticated: true };
    localStorage.setItem('qev-auth', JSON.stringify(record));
    let answer: (v: unknown) => void = () => undefined;
    answers.get_current_user = () => new Promise((r) => (answer = r));
    const { result } = renderHook(() => useAuth(), { wrapper });
    expect(result.current.verifying).toBe(true);
    await act(async () => answer(record.user));
    expect(result.current.verifying).toBe(false);
    expect(stored()).toEqual(record);
  });
});

describe('login and logout', () => {
  it('a failed login passes the rejection on and changes nothing; success stores the user tenant', async () => {
    const { result } = renderHook(() => useAuth(), { wrapper });
    answers.login = () => Promise.reject('بيانات الدخول غير صحيحة');
    await expect(result.current.login('a', 'b')).rejects.toBe('بيانات الدخول غير صحيحة');
    expect(stored()).toEqual(FIRST_START);

    const user = { id: 'u1', tenant_id: 'tenant-9', username: 'a' };
    answers.login = () => Promise.resolve({ user, role: { name: 'owner' }, permissions: ['settings'], token: 'tok' });
    await act(() => result.current.login('a', 'secret'));
    expect(stored()).toEqual({ user, role: { name: 'owner' }, permissions: ['settings'], token: 'tok', tenant_id: 'tenant-9', isAuthenticated: true });

    act(() => result.current.logout());
    expect(sent).toContain('clear_auth_session');
    expect(stored()).toEqual(SIGNED_OUT);
  });

  it('refuses use outside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const Probe = () => (useAuth(), null);
    expect(() => render(<Probe />)).toThrow('useAuth must be used within AuthProvider');
  });

  it.each([
    ['warning', 'warning'],
    ['danger', 'danger'],
    ['error', 'info'],
    [undefined, 'info'],
  ])('announcement type %s is styled %s', (type, style) => expect(announcementTypeOf(type)).toBe(style));
});
