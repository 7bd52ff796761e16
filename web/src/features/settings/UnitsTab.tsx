// The units tab: every unit of measure, inactive ones too, with one inline form for adding and
// editing. Deleting asks nothing: a unit still in use is refused by the back end.
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { DataTable, type Column } from '../../components/DataTable';
import { ListState } from '../../components/ListState';
import { ActiveBadge } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import { deleteUnitMeasure, getUnitMeasures } from '../../lib/api';
import type { UnitMeasure } from '../../lib/commands.gen';
import { shownName } from '../../lib/format';
import { useUnitEntry } from '../../lib/useUnitEntry';
import { useEditableList } from './useEditableList';

// Inactive units too: the tab is where they are switched back on.
const readUnits = () => getUnitMeasures(false);

export function UnitsTab() {
  const { t } = useTranslation();
  const { toast, showToast, showError } = useToast();
  const { rows: units, loading, saving, load, save: saveList } = useEditableList(readUnits, showError);
  const { entry, setEntry, editingId, reset, edit, send } = useUnitEntry();

  const save = () => {
    if (saving || !entry.name.trim()) return;
    saveList(send, () => {
      reset();
      showToast('Saved');
    });
  };

  const columns: Column<UnitMeasure>[] = [
    { key: 'unit', header: t('settings.units.unit'), className: 'set-strong', cell: (u) => shownName(u) },
    {
      key: 'status',
      header: t('settings.units.status'),
      cell: (u) => <ActiveBadge active={u.is_active} activeText={t('settings.units.active')} inactiveText={t('settings.units.disabled')} />,
    },
  ];

  return (
    <div className="app-card set-card">
      <h2 className="set-card-title">{t('settings.units.title')}</h2>
      <form
        className="set-unit-form"
        data-testid="unit-form"
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <input
          className="app-input field-input"
          placeholder={t('settings.units.unitName')}
          aria-label={t('settings.units.unitName')}
          value={entry.name}
          onChange={(e) => setEntry((f) => ({ ...f, name: e.target.value }))}
        />
        <input
          className="app-input field-input"
          dir="rtl"
          placeholder={t('settings.units.unitNameAr')}
          aria-label={t('settings.units.unitNameAr')}
          value={entry.name_ar}
          onChange={(e) => setEntry((f) => ({ ...f, name_ar: e.target.value }))}
        />
        <label className="set-check">
          <input type="checkbox" checked={entry.is_active} onChange={(e) => setEntry((f) => ({ ...f, is_active: e.target.checked }))} />
          {t('settings.units.active')}
        </label>
        <Button type="submit" size="sm" loading={saving}>
          {editingId ? t('common.save') : t('common.add')}
        </Button>
        {editingId && (
          <Button type="button" variant="secondary" size="sm" onClick={reset}>
            {t('common.cancel')}
          </Button>
        )}
      </form>
      <ListState loading={loading} empty={units.length === 0} className="set-state">
        <DataTable
          columns={columns}
          rows={units}
          rowKey={(u) => u.id}
          rowAttributes={(u) => ({ 'data-unit': u.name })}
          actions={{
            header: t('common.actions'),
            render: (u) => (
              <>
                <Button variant="ghost" size="sm" onClick={() => edit(u)}>
                  {t('common.edit')}
                </Button>
                <Button variant="ghost" size="sm" className="set-danger-text" onClick={() => void deleteUnitMeasure(u.id).then(load, showError)}>
                  {t('common.delete')}
                </Button>
              </>
            ),
          }}
        />
      </ListState>
      {toast}
    </div>
  );
}
