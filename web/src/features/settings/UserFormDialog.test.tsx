// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { UserListEntry } from '../../lib/commands.gen';
import { initI18n } from '../../lib/i18n';
import { UserFormDialog } from './UserFormDialog';

const api = vi.hoisted(() => ({ createUser: vi.fn(), updateUser: vi.fn() }));
vi.mock('../../lib/api', () => api);
const audit = vi.hoisted(() => ({ log: vi.fn() }));
vi.mock('../../lib/useAuditLog', () => ({ useAuditLog: () => audit }));
vi.mock('../../lib/auth', () => ({ useAuth: () => ({ user: { id: 'user-admin' } }) }));

const roles = [{ id: 'r1', tenant_id: 't', name: 'cashier', name_ar: 'كاشير', is_system: true }];
const branches = [{ id: 'b1', tenant_id: 't', name: 'Main', name_ar: null, is_main: true, is_active: true }];
const sara: UserListEntry = {
  id: 'u2',
  tenant_id: 't',
  branch_id: 'b1',
  role_id: 'r1',
  username: 'sara',
  full_name: 'Sara',
  full_name_ar: null,
  is_active: true,
  created_at: '',
  updated_at: '',
};

function open(user: UserListEntry | null) {
  const props = { user, roles, branches, onClose: vi.fn(), onSaved: vi.fn(), showError: vi.fn() };
  render(<UserFormDialog {...props} />);
  return props;
}
const save = () => fireEvent.click(screen.getByRole('button', { name: 'حفظ' }));
const box = (key: string) => document.querySelector(`input[data-permission="${key}"]`) as HTMLInputElement;

describe('user form', () => {
  beforeAll(() => void initI18n('ar'));
  beforeEach(() => {
    api.createUser.mockReset().mockResolvedValue({ id: 'u-new' });
    api.updateUser.mockReset().mockResolvedValue({});
    // The audit entry never answers: the save must not wait for it.
    audit.log.mockReset().mockReturnValue(new Promise(() => {}));
  });
  afterEach(cleanup);

  it.each([
    ['untouched', [] as string[], null],
    ['one box cleared', ['products.delete'], { 'products.delete': false }],
    ['cleared and ticked again', ['settings.users', 'settings.users'], { 'settings.users': true }],
  ])('an edit with the switches %s sends only the changed ones', async (_case, clicks, permissions) => {
    const props = open(sara);
    expect(box('products.delete').checked).toBe(true);
    for (const key of clicks) fireEvent.click(box(key));
    save();
    await waitFor(() => expect(props.onSaved).toHaveBeenCalled());
    expect(api.updateUser).toHaveBeenCalledWith('user-admin', 'u2', {
      full_name: 'Sara',
      full_name_ar: '',
      username: 'sara',
      password: '',
      role_id: 'r1',
      branch_id: 'b1',
      is_active: true,
      permissions,
    });
    expect(audit.log).toHaveBeenCalledWith('update', 'user', 'u2', '{"username":"sara"}');
  });

  it('refuses a new user without names or password, then creates one with the first role and branch', async () => {
    const props = open(null);
    save();
    expect(screen.getAllByText('هذا الحقل مطلوب')).toHaveLength(3);
    expect(api.createUser).not.toHaveBeenCalled();
    fireEvent.change(screen.getByLabelText(/الاسم الكامل/), { target: { value: 'Ali' } });
    fireEvent.change(screen.getByLabelText(/اسم المستخدم/), { target: { value: 'ali' } });
    fireEvent.change(screen.getByLabelText(/كلمة المرور/), { target: { value: 'pw123456' } });
    expect(screen.queryByText('هذا الحقل مطلوب')).toBeNull();
    save();
    await waitFor(() => expect(props.onSaved).toHaveBeenCalled());
    expect(api.createUser.mock.calls[0][1]).toMatchObject({ role_id: 'r1', branch_id: 'b1', is_active: true, permissions: null });
    expect(audit.log).toHaveBeenCalledWith('create', 'user', 'u-new', '{"username":"ali"}');
  });

  it('keeps the form open with its values when the back end refuses', async () => {
    api.updateUser.mockRejectedValue('ليس لديك صلاحية: settings.users');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const props = open(sara);
    save();
    await waitFor(() => expect(props.showError).toHaveBeenCalledWith('ليس لديك صلاحية: settings.users'));
    expect(props.onSaved).not.toHaveBeenCalled();
    expect((screen.getByLabelText(/اسم المستخدم/) as HTMLInputElement).value).toBe('sara');
  });
});
