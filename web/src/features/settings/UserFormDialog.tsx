// Add or edit one user: names, sign-in, role, branch, the active flag and per-user permission
// switches. Only the switches changed in this opening are sent; an untouched editor sends none.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { useAuth } from '../../lib/auth';
import { Input } from '../../components/Input';
import { Modal, SaveCancelFooter } from '../../components/Modal';
import { Select } from '../../components/Select';
import { createUser, updateUser } from '../../lib/api';
import type { BranchSummary, Role, UserListEntry } from '../../lib/commands.gen';
import { shownName } from '../../lib/format';
import { useAuditLog } from '../../lib/useAuditLog';
import { useEscape } from '../../lib/useEscape';
import { useSaving } from '../../lib/useSaving';
import { isTicked, PERMISSION_GROUPS, userErrors, userRecord, type UserErrors, type UserForm } from './settingsModel';

export interface UserFormDialogProps {
  user: UserListEntry | null;
  roles: Role[];
  branches: BranchSummary[];
  onClose: () => void;
  onSaved: () => void;
  showError: (rejection: unknown) => void;
}

function initialForm(user: UserListEntry | null, roles: Role[], branches: BranchSummary[]): UserForm {
  if (user)
    return {
      full_name: user.full_name ?? '',
      full_name_ar: user.full_name_ar ?? '',
      username: user.username ?? '',
      password: '',
      role_id: user.role_id ?? '',
      branch_id: user.branch_id ?? '',
      is_active: user.is_active,
    };
  return { full_name: '', full_name_ar: '', username: '', password: '', role_id: roles[0]?.id ?? '', branch_id: branches[0]?.id ?? '', is_active: true };
}

export function UserFormDialog({ user, roles, branches, onClose, onSaved, showError }: UserFormDialogProps) {
  const { t } = useTranslation();
  const auth = useAuth();
  const { log } = useAuditLog();
  const isNew = user === null;
  const [form, setForm] = useState<UserForm>(() => initialForm(user, roles, branches));
  const [switches, setSwitches] = useState<Record<string, boolean>>({});
  const [errors, setErrors] = useState<UserErrors>({});
  const { saving, run } = useSaving((e) => {
    console.error('handleSave user failed:', e);
    showError(e);
  });
  const nameRef = useRef<HTMLInputElement>(null);
  useEscape(onClose);

  useEffect(() => {
    nameRef.current?.focus();
  }, []);

  const set = <K extends keyof UserForm>(key: K, value: UserForm[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
    setErrors((e) => ({ ...e, [key]: undefined }));
  };

  const save = async () => {
    if (saving) return;
    const found = userErrors(form, isNew, t('common.required'));
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    const actorId = auth.user?.id ?? 'system';
    const record = userRecord(form, switches);
    const changes = JSON.stringify({ username: form.username });
    await run(async () => {
      if (user) {
        await updateUser(actorId, user.id, record);
        void log('update', 'user', user.id, changes);
      } else {
        const created = await createUser(actorId, record);
        void log('create', 'user', created?.id ?? 'new', changes);
      }
      onSaved();
    });
  };

  return (
    <Modal
      title={isNew ? t('settings.addNewUser') : t('settings.editUser')}
      onClose={onClose}
      size="lg"
      testId="user-form"
      bodyClassName="set-user-form"
      footer={<SaveCancelFooter onCancel={onClose} onSave={() => void save()} saving={saving} />}
    >
      <form
        className="set-grid"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <Input
          ref={nameRef}
          id="user-full-name"
          label={`${t('settings.fullName')} *`}
          value={form.full_name}
          error={errors.full_name}
          onChange={(e) => set('full_name', e.target.value)}
        />
        <Input
          id="user-username"
          label={`${t('settings.username')} *`}
          value={form.username}
          autoComplete="off"
          error={errors.username}
          onChange={(e) => set('username', e.target.value)}
        />
        <Input
          id="user-password"
          type="password"
          autoComplete="new-password"
          label={isNew ? `${t('settings.password')} *` : t('settings.password')}
          placeholder={isNew ? undefined : t('common.noChange')}
          value={form.password}
          error={errors.password}
          onChange={(e) => set('password', e.target.value)}
        />
        <Select
          id="user-role"
          label={`${t('settings.role')} *`}
          value={form.role_id}
          options={roles.map((r) => ({ value: r.id, label: shownName(r) }))}
          onChange={(e) => set('role_id', e.target.value)}
        />
        <Select
          id="user-branch"
          label={`${t('settings.branch')} *`}
          value={form.branch_id}
          options={branches.map((b) => ({ value: b.id, label: shownName(b) }))}
          onChange={(e) => set('branch_id', e.target.value)}
        />
        <label className="set-check set-check-field">
          <input type="checkbox" checked={form.is_active} onChange={(e) => set('is_active', e.target.checked)} />
          {t('settings.active')}
        </label>
        <button type="submit" hidden />
      </form>

      <fieldset className="set-permissions" data-testid="permission-editor">
        <legend>{t('settings.permissions')}</legend>
        {PERMISSION_GROUPS.map(({ group, keys }) => (
          <div key={group} className="set-permission-group">
            <span className="set-permission-group-title">{t(`settings.permissionGroups.${group}`)}</span>
            <div className="set-permission-boxes">
              {keys.map((key) => (
                <label key={key} className="set-check">
                  <input
                    type="checkbox"
                    data-permission={key}
                    checked={isTicked(switches, key)}
                    onChange={(e) => setSwitches((s) => ({ ...s, [key]: e.target.checked }))}
                  />
                  {t(`settings.permissionLabels.${key}`)}
                </label>
              ))}
            </div>
          </div>
        ))}
      </fieldset>
    </Modal>
  );
}
