// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { initI18n } from '../../lib/i18n';
import { Settings } from './Settings';

// Every read answers an empty list; the tabs' own behaviour is tested beside each tab.
vi.mock('../../lib/api', async (importOriginal) => {
  const real: Record<string, unknown> = await importOriginal();
  return Object.fromEntries(
    Object.keys(real).map((name) => [name, () => Promise.resolve(name === 'getTenantSettings' ? { name: '' } : name === 'getVavaraziLogo' ? null : [])]),
  );
});
vi.mock('../../lib/auth', () => ({ useAuth: () => ({ user: { id: 'user-admin' } }) }));

const selected = () => document.querySelector('.set-pill[aria-selected="true"]')?.getAttribute('data-tab');
const panel = () => document.querySelector('[data-tab-panel]')?.getAttribute('data-tab-panel');

describe('settings frame', () => {
  beforeAll(() => void initI18n('ar'));
  afterEach(cleanup);

  it.each([
    [undefined, 'users'],
    [{ tab: 'general' }, 'general'],
    [{ tab: 'backup' }, 'backup'],
    [{ tab: 'nonsense' }, 'users'],
  ])('opened with state %j shows %s', (state, tab) => {
    render(
      <MemoryRouter initialEntries={[{ pathname: '/settings', state }]}>
        <Settings />
      </MemoryRouter>,
    );
    expect(selected()).toBe(tab);
    expect(panel()).toBe(tab);
  });

  it('lists the pills in order, shows each tab, and offers "add user" on the users tab only', () => {
    render(
      <MemoryRouter initialEntries={['/settings']}>
        <Settings />
      </MemoryRouter>,
    );
    const pills = [...document.querySelectorAll('.set-pill')];
    expect(pills.map((p) => p.getAttribute('data-tab'))).toEqual(['general', 'users', 'branches', 'notifications', 'backup', 'cloud_sync', 'units']);
    for (const pill of pills) {
      fireEvent.click(pill);
      expect(panel()).toBe(pill.getAttribute('data-tab'));
      expect(screen.queryByRole('button', { name: 'إضافة مستخدم' }) !== null).toBe(pill.getAttribute('data-tab') === 'users');
    }
  });
});
