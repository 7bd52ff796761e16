// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { NumberPad } from './NumberPad';

afterEach(cleanup);

const key = (k: string) => fireEvent.keyDown(window, { key: k });
const display = (c: HTMLElement) => c.querySelector('.numpad-display')?.textContent;

describe('NumberPad', () => {
  it('hears the window while active, left to right whatever the page', () => {
    const onConfirm = vi.fn();
    const { container } = render(<NumberPad decimals={2} max={99} onConfirm={onConfirm} testId="pad" />);
    expect(screen.getByTestId('pad').getAttribute('dir')).toBe('ltr');
    for (const k of ['1', '.', '2', '5', '9']) key(k);
    expect(display(container)).toBe('1.25');
    key('Backspace');
    expect(display(container)).toBe('1.2');
    key('Enter');
    expect(onConfirm).toHaveBeenCalledWith(1.2);
  });

  it.each([
    ['input', () => document.createElement('input')],
    ['textarea', () => document.createElement('textarea')],
    ['select', () => document.createElement('select')],
  ])('ignores keys typed into a %s', (_, make) => {
    const { container } = render(<NumberPad onConfirm={() => undefined} />);
    const field = make();
    document.body.appendChild(field);
    field.focus();
    key('7');
    expect(display(container)).toBe('0');
    field.remove();
  });

  it('Escape clears and cancels; an inactive pad hears nothing', () => {
    const onCancel = vi.fn();
    const { container, rerender } = render(<NumberPad initialValue={3} decimals={0} onConfirm={() => undefined} onCancel={onCancel} />);
    expect(display(container)).toBe('3');
    key('Escape');
    expect(onCancel).toHaveBeenCalled();
    expect(display(container)).toBe('0');
    rerender(<NumberPad initialValue={3} decimals={0} active={false} onConfirm={() => undefined} onCancel={onCancel} />);
    key('4');
    expect(display(container)).toBe('0');
  });
});
