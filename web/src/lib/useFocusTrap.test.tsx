// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';

import { ConfirmDialog } from '../components/ConfirmDialog';
import { Modal } from '../components/Modal';
import { initI18n } from './i18n';

function Page({ confirm = false }: { confirm?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>open</button>
      <input aria-label="behind" />
      {open && !confirm && (
        <Modal title="Dialog" onClose={() => setOpen(false)} footer={<button onClick={() => setOpen(false)}>done</button>}>
          <input aria-label="first" autoFocus />
          <input aria-label="hidden picker" type="file" hidden />
          <input aria-label="second" />
        </Modal>
      )}
      <ConfirmDialog open={open && confirm} title="Sure?" message="m" onConfirm={() => setOpen(false)} onCancel={() => setOpen(false)} />
    </>
  );
}

const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Tab', shiftKey });

describe('a dialog holds the focus', () => {
  beforeAll(() => void initI18n('ar'));
  afterEach(cleanup);

  it('goes round its own controls and gives the focus back on closing', () => {
    render(<Page />);
    const opener = screen.getByRole('button', { name: 'open' });
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement).toBe(screen.getByLabelText('first'));
    // The last control (the footer's button) wraps to the first (the close button), and back.
    screen.getByRole('button', { name: 'done' }).focus();
    tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'إغلاق' }));
    tab(true);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'done' }));
    fireEvent.click(screen.getByRole('button', { name: 'done' }));
    expect(document.activeElement).toBe(opener);
  });

  it('the confirmation box too', () => {
    render(<Page confirm />);
    const opener = screen.getByRole('button', { name: 'open' });
    opener.focus();
    fireEvent.click(opener);
    const confirm = screen.getByRole('button', { name: 'تأكيد' });
    expect(document.activeElement).toBe(confirm);
    tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'إلغاء' }));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(document.activeElement).toBe(opener);
  });
});
