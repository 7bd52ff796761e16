// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { ChoiceButtons, type Choice } from './ChoiceButtons';

afterEach(cleanup);

const choices: Choice<string>[] = [
  { key: 'cash', label: 'Cash', testId: 'c-cash' },
  { key: 'bank', label: 'Bank' },
  { key: 'credit', label: 'Credit', testId: 'c-credit' },
];

describe('ChoiceButtons', () => {
  it.each([
    { value: 'cash', classes: ['m choice-fill', 'm', 'm'] },
    { value: 'credit', classes: ['m', 'm', 'm choice-fill'] },
    { value: 'none', classes: ['m', 'm', 'm'] },
  ])('marks only $value as chosen', ({ value, classes }) => {
    render(<ChoiceButtons choices={choices} value={value} onChange={() => undefined} look="m" />);
    expect(screen.getAllByRole('button').map((b) => b.className)).toEqual(classes);
  });

  it('underlines instead of filling when asked', () => {
    render(<ChoiceButtons choices={choices} value="bank" onChange={() => undefined} look="t" mark="line" />);
    expect(screen.getAllByRole('button').map((b) => b.className)).toEqual(['t', 't choice-line', 't']);
  });

  it('hands the pressed key over and keeps each test id', () => {
    const onChange = vi.fn();
    render(<ChoiceButtons choices={choices} value="cash" onChange={onChange} look="m" />);
    fireEvent.click(screen.getByText('Bank'));
    expect(onChange).toHaveBeenCalledExactlyOnceWith('bank');
    expect(screen.getAllByRole('button').map((b) => [b.getAttribute('type'), b.getAttribute('data-testid')])).toEqual([
      ['button', 'c-cash'],
      ['button', null],
      ['button', 'c-credit'],
    ]);
  });
});
