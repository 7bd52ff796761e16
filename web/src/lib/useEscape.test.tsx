// @vitest-environment jsdom
import { cleanup, fireEvent, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { useEscape } from './useEscape';

afterEach(cleanup);

describe('useEscape', () => {
  it.each([
    { active: true, key: 'Escape', closes: 1 },
    { active: true, key: 'Enter', closes: 0 },
    { active: false, key: 'Escape', closes: 0 },
  ])('active $active, $key closes $closes time(s)', ({ active, key, closes }) => {
    const close = vi.fn();
    renderHook(() => useEscape(close, active));
    fireEvent.keyDown(window, { key });
    expect(close).toHaveBeenCalledTimes(closes);
  });

  it('calls the latest close and stops listening once unmounted', () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender, unmount } = renderHook(({ close }) => useEscape(close), { initialProps: { close: first } });
    rerender({ close: second });
    fireEvent.keyDown(window, { key: 'Escape' });
    unmount();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });
});
