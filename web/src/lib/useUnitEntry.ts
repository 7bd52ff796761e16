// The entry row of a list of units of measure (the settings tab and the products dialog): empty for
// a new unit or filled from the unit being edited; `send` creates or updates the unit it holds.
import { useState } from 'react';

import { createUnitMeasure, updateUnitMeasure } from './api';
import type { UnitMeasure } from './commands.gen';

export interface UnitEntry {
  name: string;
  name_ar: string;
  is_active: boolean;
}

const EMPTY: UnitEntry = { name: '', name_ar: '', is_active: true };

export function useUnitEntry() {
  const [entry, setEntry] = useState<UnitEntry>(EMPTY);
  const [editingId, setEditingId] = useState<string | null>(null);
  const reset = () => {
    setEntry(EMPTY);
    setEditingId(null);
  };
  const edit = (u: UnitMeasure) => {
    setEditingId(u.id);
    setEntry({ name: u.name, name_ar: u.name_ar ?? '', is_active: u.is_active });
  };
  const send = () => {
    const data = { name: entry.name, name_ar: entry.name_ar, is_active: entry.is_active };
    return editingId ? updateUnitMeasure(editingId, data) : createUnitMeasure(data);
  };
  return { entry, setEntry, editingId, reset, edit, send };
}
