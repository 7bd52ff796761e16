import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { DataTable, type Column } from '../../components/DataTable';
import { Input } from '../../components/Input';
import { ListState } from '../../components/ListState';
import { ActiveBadge } from '../../components/StatusBadge';
import { deleteUnitMeasure, getUnitMeasures } from '../../lib/api';
import { Modal } from '../../components/Modal';
import { useRevealInvalid } from '../../components/revealInvalid';
import type { UnitMeasure } from './types';
import { FIXED } from '../../lib/fixedTexts';
import { shownName } from '../../lib/format';
import { useSaving } from '../../lib/useSaving';
import { useUnitEntry } from '../../lib/useUnitEntry';

// All units of measure, active or not, with an entry row that creates or edits one.
export function UnitsDialog({
  onClose,
  showToast,
  showError,
}: {
  onClose: () => void;
  showToast: (message: string) => void;
  showError: (rejection: unknown) => void;
}) {
  const { t } = useTranslation();
  const [units, setUnits] = useState<UnitMeasure[]>([]);
  const [loading, setLoading] = useState(true);
  const unit = useUnitEntry();
  const { entry, setEntry, editingId } = unit;
  const { saving, run } = useSaving(showError);

  const load = useCallback(async () => {
    try {
      setUnits((await getUnitMeasures(false)) ?? []);
    } catch (e) {
      showError(e);
    } finally {
      setLoading(false);
    }
  }, [showError]);

  useEffect(() => {
    void load();
  }, [load]);

  const [nameMissing, setNameMissing] = useState(false);
  const { ref: bodyRef, reveal } = useRevealInvalid<HTMLDivElement>();

  const reset = () => {
    setNameMissing(false);
    unit.reset();
  };

  const save = async () => {
    if (entry.name.trim() === '') {
      setNameMissing(true);
      reveal();
      return;
    }
    await run(async () => {
      await unit.send();
      reset();
      showToast(FIXED.saved);
      await load();
    });
  };

  const remove = async (u: UnitMeasure) => {
    try {
      await deleteUnitMeasure(u.id);
      if (editingId === u.id) reset();
      await load();
    } catch (e) {
      showError(e);
    }
  };

  const columns: Column<UnitMeasure>[] = [
    { key: 'unit', header: t('products.units.unit'), cell: (u) => shownName(u) },
    {
      key: 'status',
      header: t('common.status'),
      cell: (u) => <ActiveBadge active={u.is_active} activeText={t('common.active')} inactiveText={t('common.inactive')} />,
    },
    {
      key: 'actions',
      header: t('products.units.actions'),
      cell: (u) => (
        <div className="prod-toolbar">
          <Button size="sm" variant="secondary" onClick={() => unit.edit(u)}>
            {t('common.edit')}
          </Button>
          <Button size="sm" variant="danger" onClick={() => void remove(u)}>
            {t('common.delete')}
          </Button>
        </div>
      ),
    },
  ];

  return (
    <Modal title={t('products.units.title')} onClose={onClose} bodyRef={bodyRef} testId="units-dialog">
      <div className="prod-units-entry">
        <Input
          placeholder={t('products.units.unitName')}
          value={entry.name}
          error={nameMissing ? t('common.required') : undefined}
          onChange={(e) => {
            setNameMissing(false);
            setEntry({ ...entry, name: e.target.value });
          }}
          onKeyDown={(e) => e.key === 'Enter' && void save()}
        />
        <Input
          dir="rtl"
          placeholder={t('products.units.unitNameAr')}
          value={entry.name_ar}
          onChange={(e) => setEntry({ ...entry, name_ar: e.target.value })}
          onKeyDown={(e) => e.key === 'Enter' && void save()}
        />
        <label className="prod-check">
          <input type="checkbox" checked={entry.is_active} onChange={(e) => setEntry({ ...entry, is_active: e.target.checked })} />
          {t('common.active')}
        </label>
        <div className="prod-toolbar">
          <Button onClick={() => void save()} loading={saving}>
            {editingId ? t('common.save') : t('common.add')}
          </Button>
          {editingId && (
            <Button variant="ghost" onClick={reset}>
              {t('common.cancel')}
            </Button>
          )}
        </div>
      </div>
      <ListState loading={loading} empty={false} className="prod-state">
        <DataTable look="catalogue" className="prod-card" rows={units} rowKey={(u) => u.id} columns={columns} />
      </ListState>
    </Modal>
  );
}
