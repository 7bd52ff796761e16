import { describe, expect, it } from 'vitest';

import { parseDay, showDay } from './day';

describe('days as typed and shown', () => {
  it.each([
    ['16/12/2026', '2026-12-16'],
    ['6/1/2026', '2026-01-06'],
    ['06-01-2026', '2026-01-06'],
    ['29.02.2028', '2028-02-29'],
    ['١٦/١٢/٢٠٢٦', '2026-12-16'],
    ['2026-12-16', '2026-12-16'],
    ['', ''],
    ['  ', ''],
    // Not (yet) a day: the box keeps the text and the value stays as it was.
    ['16/12/20', null],
    ['29/02/2027', null],
    ['31/04/2026', null],
    ['12/31/2026', null],
    ['abc', null],
  ])('%s', (text, want) => expect(parseDay(text)).toBe(want));

  it('shows an ISO day or time day first, and leaves other text alone', () => {
    expect(showDay('2026-12-16')).toBe('16/12/2026');
    expect(showDay('2026-12-16T10:30:00Z')).toBe('16/12/2026');
    expect(showDay('')).toBe('');
    expect(showDay(null)).toBe('');
  });
});
