// @vitest-environment jsdom
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { loadPosWorkspaceState, savePosWorkspaceState } from '../../lib/api';
import { NO_SESSION } from './cartState';
import { useWorkspace } from './useWorkspace';

vi.mock('../../lib/api', () => ({
  loadPosWorkspaceState: vi.fn(),
  savePosWorkspaceState: vi.fn(() => Promise.resolve(null)),
}));

const load = vi.mocked(loadPosWorkspaceState);
const save = vi.mocked(savePosWorkspaceState);

beforeEach(() => {
  load.mockReset();
  save.mockClear();
});
afterEach(cleanup);

const saved = '{"active":[{"id":"a","name":"سلة 1","cart":[{"batch_id":"b"}]}],"parked":[{"id":"p","name":"سلة 2"}]}';

describe('the session carts', () => {
  it('saves nothing without a session', () => {
    const { result } = renderHook(() => useWorkspace(NO_SESSION, 'سلة'));
    act(() => result.current.edit({ saleNote: 'x' }));
    expect(save).not.toHaveBeenCalled();
  });

  it('never saves the empty default over the stored carts before they are read', async () => {
    let resolve: (v: string) => void = () => undefined;
    load.mockReturnValue(new Promise<string>((r) => (resolve = r)) as ReturnType<typeof loadPosWorkspaceState>);
    const { result, rerender } = renderHook(({ key }) => useWorkspace(key, 'سلة'), { initialProps: { key: NO_SESSION } });
    rerender({ key: 's1' });
    act(() => result.current.edit({ saleNote: 'typed early' }));
    expect(save).not.toHaveBeenCalled();
    await act(async () => resolve(saved));
    await waitFor(() => expect(result.current.active.id).toBe('a'));
    expect(result.current.ws.parked.map((c) => c.id)).toEqual(['p']);
  });

  it('saves every edit, one call each, under the session id', async () => {
    load.mockResolvedValue(saved);
    const { result } = renderHook(() => useWorkspace('s1', 'سلة'));
    await waitFor(() => expect(result.current.active.id).toBe('a'));
    save.mockClear();
    for (const note of ['a', 'ab', 'abc']) act(() => result.current.edit({ saleNote: note }));
    expect(save).toHaveBeenCalledTimes(3);
    expect(save.mock.calls.every(([key]) => key === 's1')).toBe(true);
    expect(JSON.parse(save.mock.calls[2][1]).active[0].saleNote).toBe('abc');
  });

  it('a failed load starts over with one empty cart', async () => {
    load.mockRejectedValue('boom');
    const { result } = renderHook(() => useWorkspace('s2', 'Cart'));
    await waitFor(() => expect(save).toHaveBeenCalled());
    expect(result.current.ws.active.map((c) => c.name)).toEqual(['سلة 1']);
    act(() => result.current.addCart());
    expect(result.current.active.name).toBe('Cart 2');
  });
});
