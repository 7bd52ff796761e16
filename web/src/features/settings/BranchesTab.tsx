// The branches tab: every branch, main first, with a form card below the table. The main branch
// cannot be switched off, so it offers no switch.
import { useState } from 'react';
import { Plus } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { DataTable, type Column } from '../../components/DataTable';
import { Input } from '../../components/Input';
import { ListState } from '../../components/ListState';
import { ActiveBadge, StatusBadge } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import { createBranch, getBranchesFull, toggleBranchActive, updateBranch } from '../../lib/api';
import type { Branch } from '../../lib/commands.gen';
import { useEditableList } from './useEditableList';

interface BranchForm {
  name: string;
  name_ar: string;
  address: string;
  phone: string;
}

const EMPTY: BranchForm = { name: '', name_ar: '', address: '', phone: '' };

export function BranchesTab() {
  const { t } = useTranslation();
  const { toast, showToast, showError } = useToast();
  const { rows: branches, loading, saving, load, save: send } = useEditableList(getBranchesFull, showError);
  const [form, setForm] = useState<{ editing: Branch | null; values: BranchForm } | null>(null);

  const toggle = (b: Branch) => toggleBranchActive(b.id).then(load, showError);

  const save = () => {
    if (!form || saving || !form.values.name.trim()) return;
    const { editing, values } = form;
    send(
      () => (editing ? updateBranch(editing.id, { ...values }) : createBranch({ ...values })),
      () => {
        setForm(null);
        showToast(t('settings.branches.saveSuccess'));
      },
    );
  };

  const setField = (key: keyof BranchForm, value: string) => setForm((f) => f && { ...f, values: { ...f.values, [key]: value } });

  const columns: Column<Branch>[] = [
    {
      key: 'name',
      header: t('settings.branches.name'),
      className: 'set-strong',
      cell: (b) => (
        <>
          {b.name} {b.is_main && <StatusBadge variant="info">{t('settings.branches.mainBranch')}</StatusBadge>}
        </>
      ),
    },
    { key: 'nameAr', header: t('settings.branches.nameAr'), cell: (b) => b.name_ar || '—' },
    { key: 'phone', header: t('settings.branches.phone'), cell: (b) => b.phone || '—' },
    {
      key: 'status',
      header: t('settings.status'),
      cell: (b) => <ActiveBadge active={b.is_active} activeText={t('settings.branches.activeBranch')} inactiveText={t('settings.branches.inactiveBranch')} />,
    },
  ];

  return (
    <div className="set-stack">
      <div className="app-card set-card">
        <div className="set-card-head">
          <h2 className="set-card-title">{t('settings.branches.title')}</h2>
          <Button size="sm" onClick={() => setForm({ editing: null, values: EMPTY })}>
            <Plus size={16} aria-hidden="true" />
            {t('settings.branches.addBranch')}
          </Button>
        </div>
        <ListState loading={loading} empty={branches.length === 0} className="set-state">
          <DataTable
            columns={columns}
            rows={branches}
            rowKey={(b) => b.id}
            rowAttributes={(b) => ({ 'data-branch': b.name })}
            actions={{
              header: t('settings.actions'),
              render: (b) => (
                <>
                  <Button
                    variant="ghost"
                    size="sm"
                    onClick={() =>
                      setForm({ editing: b, values: { name: b.name ?? '', name_ar: b.name_ar ?? '', address: b.address ?? '', phone: b.phone ?? '' } })
                    }
                  >
                    {t('settings.branches.edit')}
                  </Button>
                  {!b.is_main && (
                    <Button variant={b.is_active ? 'ghost' : 'secondary'} size="sm" onClick={() => void toggle(b)}>
                      {b.is_active ? t('settings.branches.deactivate') : t('settings.branches.activate')}
                    </Button>
                  )}
                </>
              ),
            }}
          />
        </ListState>
      </div>

      {form && (
        <div className="app-card set-card" data-testid="branch-form">
          <h2 className="set-card-title">{form.editing ? t('settings.branches.editBranch') : t('settings.branches.addNewBranch')}</h2>
          <form
            className="set-grid"
            onSubmit={(e) => {
              e.preventDefault();
              save();
            }}
          >
            <Input id="branch-name" label={t('settings.branches.name')} value={form.values.name} onChange={(e) => setField('name', e.target.value)} />
            <Input
              id="branch-name-ar"
              dir="rtl"
              label={t('settings.branches.nameAr')}
              value={form.values.name_ar}
              onChange={(e) => setField('name_ar', e.target.value)}
            />
            <Input
              id="branch-address"
              label={t('settings.branches.address')}
              value={form.values.address}
              onChange={(e) => setField('address', e.target.value)}
            />
            <Input id="branch-phone" label={t('settings.branches.phone')} value={form.values.phone} onChange={(e) => setField('phone', e.target.value)} />
            <div className="set-actions set-wide">
              <Button variant="secondary" type="button" onClick={() => setForm(null)}>
                {t('settings.cancel')}
              </Button>
              <Button type="submit" loading={saving}>
                {saving ? t('common.loading') : t('settings.save')}
              </Button>
            </div>
          </form>
        </div>
      )}
      {toast}
    </div>
  );
}
