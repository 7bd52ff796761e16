// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { useOutsidePress } from './useOutsidePress';

afterEach(cleanup);

function Panel({ open, close }: { open: boolean; close: () => void }) {
  const ref = useOutsidePress<HTMLDivElement>(open, close);
  return (
    <>
      <div ref={ref}>
        <button>inside</button>
      </div>
      <button>outside</button>
    </>
  );
}

describe('useOutsidePress', () => {
  it.each([
    { open: true, press: 'outside', closes: 1 },
    { open: true, press: 'inside', closes: 0 },
    { open: false, press: 'outside', closes: 0 },
  ])('open $open, a press $press closes $closes time(s)', ({ open, press, closes }) => {
    const close = vi.fn();
    render(<Panel open={open} close={close} />);
    fireEvent.mouseDown(screen.getByText(press));
    expect(close).toHaveBeenCalledTimes(closes);
  });
});
