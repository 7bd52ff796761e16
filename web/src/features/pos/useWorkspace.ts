// The carts of the open session, held in one record and saved after every change. The active cart
// is edited in place in the active list, which is what makes each edit a change to save.
import { useCallback, useEffect, useRef, useState } from 'react';

import { loadPosWorkspaceState, savePosWorkspaceState } from '../../lib/api';
import {
  clearedCart,
  emptyWorkspace,
  newCart,
  nextCartNumber,
  NO_SESSION,
  parkCart,
  readWorkspace,
  restoreCart,
  writeWorkspace,
  type PosCartState,
  type PosWorkspace,
} from './cartState';

export interface Workspace {
  ws: PosWorkspace;
  active: PosCartState;
  edit: (patch: Partial<PosCartState> | ((c: PosCartState) => Partial<PosCartState>)) => void;
  switchTo: (id: string) => void;
  addCart: () => void;
  park: () => boolean;
  restore: (id: string) => void;
  removeParked: (id: string) => void;
  clearActive: () => void;
  reset: () => void;
}

export function useWorkspace(key: string, cartLabel: string): Workspace {
  const [state, setState] = useState<{ ws: PosWorkspace; activeId: string }>(() => {
    const ws = emptyWorkspace();
    return { ws, activeId: ws.active[0].id };
  });
  // The key whose saved carts are in memory: nothing is saved before they are.
  const [loadedKey, setLoadedKey] = useState<string>(NO_SESSION);
  const labelRef = useRef(cartLabel);
  labelRef.current = cartLabel;

  useEffect(() => {
    let live = true;
    setLoadedKey('');
    if (key === NO_SESSION) {
      const ws = emptyWorkspace();
      setState({ ws, activeId: ws.active[0].id });
      setLoadedKey(NO_SESSION);
      return;
    }
    loadPosWorkspaceState(key).then(
      (text) => {
        if (!live) return;
        const ws = readWorkspace(text);
        setState({ ws, activeId: ws.active[0].id });
        setLoadedKey(key);
      },
      () => {
        if (!live) return;
        const ws = emptyWorkspace();
        setState({ ws, activeId: ws.active[0].id });
        setLoadedKey(key);
      },
    );
    return () => {
      live = false;
    };
  }, [key]);

  useEffect(() => {
    if (loadedKey !== key || key === NO_SESSION) return;
    savePosWorkspaceState(key, writeWorkspace(state.ws)).catch(() => undefined);
  }, [state.ws, key, loadedKey]);

  const active = state.ws.active.find((c) => c.id === state.activeId) ?? state.ws.active[0];

  const edit = useCallback<Workspace['edit']>((patch) => {
    setState((s) => ({
      ...s,
      ws: {
        ...s.ws,
        active: s.ws.active.map((c) => (c.id === s.activeId ? { ...c, ...(typeof patch === 'function' ? patch(c) : patch) } : c)),
      },
    }));
  }, []);

  const switchTo = useCallback((id: string) => setState((s) => (s.ws.active.some((c) => c.id === id) ? { ...s, activeId: id } : s)), []);

  const addCart = useCallback(() => {
    setState((s) => {
      const c = newCart(nextCartNumber(s.ws), labelRef.current);
      return { ws: { ...s.ws, active: [...s.ws.active, c] }, activeId: c.id };
    });
  }, []);

  const stateRef = useRef(state);
  stateRef.current = state;
  const park = useCallback(() => {
    const r = parkCart(stateRef.current.ws, stateRef.current.activeId, new Date().toISOString(), labelRef.current);
    if (!r.ok) return false;
    setState({ ws: r.ws, activeId: r.activeId });
    return true;
  }, []);

  const restore = useCallback((id: string) => setState((s) => (s.ws.parked.some((c) => c.id === id) ? { ws: restoreCart(s.ws, id), activeId: id } : s)), []);
  const removeParked = useCallback((id: string) => setState((s) => ({ ...s, ws: { ...s.ws, parked: s.ws.parked.filter((c) => c.id !== id) } })), []);
  const clearActive = useCallback(() => edit((c) => clearedCart(c)), [edit]);
  const reset = useCallback(() => {
    const ws = emptyWorkspace();
    setState({ ws, activeId: ws.active[0].id });
  }, []);

  return { ws: state.ws, active, edit, switchTo, addCart, park, restore, removeParked, clearActive, reset };
}
