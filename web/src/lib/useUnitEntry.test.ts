// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({ createUnitMeasure: vi.fn(), updateUnitMeasure: vi.fn() }));
vi.mock('./api', () => api);

import { useUnitEntry } from './useUnitEntry';

const BOX = { id: 'u1', name: 'Box', name_ar: null, is_active: false };

beforeEach(() => vi.clearAllMocks());

describe('useUnitEntry', () => {
  it.each([
    { steps: [], created: { name: '', name_ar: '', is_active: true }, updated: null },
    { steps: ['edit'], created: null, updated: ['u1', { name: 'Box', name_ar: '', is_active: false }] },
    { steps: ['edit', 'reset'], created: { name: '', name_ar: '', is_active: true }, updated: null },
  ])('after $steps it sends a new unit or the edited one', ({ steps, created, updated }) => {
    const { result } = renderHook(() => useUnitEntry());
    for (const step of steps) act(() => (step === 'edit' ? result.current.edit(BOX) : result.current.reset()));
    void result.current.send();
    expect(api.createUnitMeasure.mock.calls).toEqual(created ? [[created]] : []);
    expect(api.updateUnitMeasure.mock.calls).toEqual(updated ? [updated] : []);
    expect(result.current.editingId).toBe(updated ? 'u1' : null);
  });
});
