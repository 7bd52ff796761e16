// The till's keys: one listener on the window for the whole screen, reading the latest state
// through a ref so that keys pressed faster than React draws (a scanner) see what came before.
import { useEffect, useRef, type Dispatch, type RefObject } from 'react';

import type { PaymentMethod } from '../../lib/commands.gen';
import type { PosCartState } from './cartState';
import { typingTarget } from './NumberPad';
import type { TillAction, TillState } from './till';

export interface TillKeyHandlers {
  state: TillState;
  methods: PaymentMethod[];
  searchRef: RefObject<HTMLInputElement | null>;
  complete: () => void;
  enterInSearch: (typed: string) => void;
  closeSearch: () => void;
  dispatch: Dispatch<TillAction>;
  edit: (patch: Partial<PosCartState>) => void;
  removeLine: (batchId: string) => void;
  clearCart: () => void;
  step: (batchId: string, delta: 1 | -1, removeAtOne?: boolean) => void;
}

const QUIET_DIALOGS = new Set(['return', 'close', 'open']);

export function useTillKeys(handlers: TillKeyHandlers) {
  const ref = useRef(handlers);
  ref.current = handlers;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const k = ref.current;
      const { state: s } = k;
      if ((s.dialog && QUIET_DIALOGS.has(s.dialog)) || s.padFor) return;
      const act = (fn: () => void) => {
        e.preventDefault();
        fn();
      };
      const search = k.searchRef.current;
      if (e.key === 'F12')
        return act(() => {
          // A typed amount reaches the cart when its field loses the focus: let it, then complete.
          const typing = document.activeElement;
          if (typing instanceof HTMLInputElement && typing !== search) {
            typing.blur();
            window.setTimeout(() => ref.current.complete(), 0);
            return;
          }
          k.complete();
        });
      if (e.key === 'F3') return act(() => search?.focus());
      if (e.key === 'F6') return act(() => k.edit({ paymentMethod: 'cash', paymentMethodId: '' }));
      if (e.key === 'F7')
        return act(() => {
          const first = k.methods.find((m) => m.method_type === 'bank_transfer' && m.is_active);
          k.edit({ paymentMethod: 'bank_transfer', paymentMethodId: first?.id ?? '' });
        });
      if (e.key === 'F8') return act(() => k.edit({ paymentMethod: 'credit', paymentMethodId: '' }));
      const focus = document.activeElement;
      if (search && focus === search) {
        if (e.key === 'ArrowDown') return act(() => k.dispatch({ type: 'highlight', delta: 1 }));
        if (e.key === 'ArrowUp') return act(() => k.dispatch({ type: 'highlight', delta: -1 }));
        // The field's own text: the last keys of a scan may not have been drawn yet.
        if (e.key === 'Enter') return act(() => k.enterInSearch(search.value));
        if (e.key === 'Escape')
          return act(() => {
            k.closeSearch();
            search.blur();
          });
        return;
      }
      if (typingTarget(focus)) return;
      const selected = s.selected;
      if (e.key === 'Escape') return act(() => (s.results.length > 0 ? k.closeSearch() : k.dispatch({ type: 'select', batchId: null })));
      if ((e.key === 'Delete' || e.key === 'Backspace') && !e.ctrlKey && selected) return act(() => k.removeLine(selected));
      if (e.key === 'Delete' && e.ctrlKey) return act(() => k.clearCart());
      if ((e.key === '+' || e.code === 'NumpadAdd') && selected) return act(() => k.step(selected, 1));
      if ((e.key === '-' || e.code === 'NumpadSubtract') && selected) return act(() => k.step(selected, -1, true));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}
