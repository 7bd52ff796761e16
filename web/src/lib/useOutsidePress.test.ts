// @vitest-environment jsdom
import { cleanup, fireEvent, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { useOutsidePress } from './useOutsidePress';

afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

describe('useOutsidePress', () => {
  it.each([
    { name: 'a press outside while open', open: true, press: 'outside', calls: 1 },
    { name: 'a press inside while open', open: true, press: 'inside', calls: 0 },
    { name: 'a press outside while closed', open: false, press: 'outside', calls: 0 },
  ])('$name', ({ open, press, calls }) => {
    const box = document.body.appendChild(document.createElement('div'));
    const child = box.appendChild(document.createElement('button'));
    const elsewhere = document.body.appendChild(document.createElement('p'));
    const onOutside = vi.fn();
    renderHook(() => useOutsidePress({ current: box }, open, onOutside));
    fireEvent.mouseDown(press === 'inside' ? child : elsewhere);
    expect(onOutside).toHaveBeenCalledTimes(calls);
  });

  it('stops listening once closed', () => {
    const box = document.body.appendChild(document.createElement('div'));
    const onOutside = vi.fn();
    const ref = { current: box };
    const { rerender } = renderHook(({ open }) => useOutsidePress(ref, open, onOutside), { initialProps: { open: true } });
    rerender({ open: false });
    fireEvent.mouseDown(document.body);
    expect(onOutside).not.toHaveBeenCalled();
  });
});
