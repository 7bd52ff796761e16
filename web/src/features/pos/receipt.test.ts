// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

import { printReceipt } from './receipt';

describe('printing a receipt', () => {
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  // A scan or an Escape pressed while the receipt prints must reach the till, not the frame.
  it('prints from its own frame without taking the focus, and gives back a focus it lost', () => {
    vi.useFakeTimers();
    document.body.innerHTML = '<input id="search"><div class="print-receipt">x</div>';
    const search = document.getElementById('search') as HTMLInputElement;
    search.focus();
    printReceipt();
    const frame = document.querySelector('iframe') as HTMLIFrameElement;
    const fw = frame.contentWindow as Window;
    const print = vi.fn();
    const focus = vi.fn();
    fw.print = print;
    fw.focus = focus;
    vi.advanceTimersByTime(250);
    expect(print).toHaveBeenCalledTimes(1);
    expect(focus).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(search);
    // The print dialog took the focus to the body; closing it brings it back.
    search.blur();
    fw.dispatchEvent(new Event('afterprint'));
    expect(document.querySelector('iframe')).toBeNull();
    expect(document.activeElement).toBe(search);
  });

  it('prints on an 80 mm page of a stated length, in the bundled typeface', () => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div class="print-receipt">صيدلية</div>';
    printReceipt();
    const frame = document.querySelector('iframe') as HTMLIFrameElement;
    (frame.contentWindow as Window).print = vi.fn();
    vi.advanceTimersByTime(250);
    const css = Array.from(frame.contentDocument?.querySelectorAll('style') ?? [], (st) => st.textContent).join('\n');
    expect(css).toMatch(/@page \{ size: 80mm \d+mm; margin: 0; \}/);
    expect(css).not.toMatch(/size:[^;]*auto/);
    expect(css).toMatch(/font-family: 'Receipt Arabic', 'Receipt Latin'/);
    // Absolute addresses: the frame's document resolves nothing against a path of its own.
    for (const m of css.matchAll(/url\('([^']+)'\)/g)) expect(m[1]).toMatch(/^https?:\/\/.+\.woff2$/);
  });

  // The window's print dialog ignores @page: it hears the same size from the page, before the print.
  it('tells the desktop window the roll size before printing, and prints even if the window refuses', async () => {
    for (const answer of [() => Promise.resolve(true), () => Promise.reject(new Error('no'))]) {
      const order: string[] = [];
      const postMessage = vi.fn((text: string) => {
        order.push(`paper ${text}`);
        return answer();
      });
      window.webkit = { messageHandlers: { printPaper: { postMessage } } };
      vi.useFakeTimers();
      document.body.innerHTML = '<div class="print-receipt">صيدلية</div>';
      printReceipt();
      const frame = document.querySelector('iframe') as HTMLIFrameElement;
      (frame.contentWindow as Window).print = () => order.push('print');
      vi.advanceTimersByTime(250);
      vi.useRealTimers();
      await vi.waitFor(() => expect(order).toContain('print'));
      expect(order).toEqual([`paper ${JSON.stringify({ widthMm: 80, heightMm: 40 })}`, 'print']);
      delete window.webkit;
      document.body.innerHTML = '';
    }
  });
});
