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
  it('closes on a press outside while open, never on one inside, and stops listening once closed', () => {
    const close = vi.fn();
    const { rerender } = render(<Panel open close={close} />);
    fireEvent.mouseDown(screen.getByText('inside'));
    expect(close).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByText('outside'));
    expect(close).toHaveBeenCalledTimes(1);
    rerender(<Panel open={false} close={close} />);
    fireEvent.mouseDown(screen.getByText('outside'));
    expect(close).toHaveBeenCalledTimes(1);
  });
});
