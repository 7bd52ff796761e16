// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { initI18n } from '../../lib/i18n';
import { CloseSessionDialog, OpenSessionDialog } from './SessionDialogs';

initI18n('ar');
afterEach(cleanup);

const display = () => document.querySelector('.numpad-display')?.textContent;

describe('the session dialogs', () => {
  it('Enter in the opening amount opens the session with what was typed', () => {
    const onConfirm = vi.fn();
    render(<OpenSessionDialog busy={false} onClose={() => undefined} onConfirm={onConfirm} />);
    const field = screen.getByRole('textbox');
    fireEvent.change(field, { target: { value: '130.50' } });
    fireEvent.input(field, { target: { value: '130.50' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onConfirm).toHaveBeenCalledWith(13050);
  });

  it('the keypad shows the counted cash as it is typed, and a refused letter changes nothing', () => {
    const onConfirm = vi.fn();
    render(<CloseSessionDialog parked={0} busy={false} onClose={() => undefined} onConfirm={onConfirm} />);
    const field = screen.getByRole('textbox');
    for (const text of ['1', '13', '130', '130.5', '130.50', '130.50x']) fireEvent.input(field, { target: { value: text } });
    expect(display()).toBe('130.50');
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onConfirm).toHaveBeenCalledWith(13050);
  });

  it('Enter while the command runs does not send it twice', () => {
    const onConfirm = vi.fn();
    render(<OpenSessionDialog busy onClose={() => undefined} onConfirm={onConfirm} />);
    fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Enter' });
    expect(onConfirm).not.toHaveBeenCalled();
  });
});
