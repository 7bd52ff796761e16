import { describe, expect, it } from 'vitest';

import { formatMoney, minorToInput, readMoney, readScaled, toMinor } from './money';

describe('money text', () => {
  // What a pharmacist typing into a money field gets.
  it.each([
    { text: '0.1', gives: { ok: true, value: 10 } },
    // More decimals than the currency has: refused, never silently rounded.
    { text: '1.005', gives: { ok: false, reason: 'decimals' } },
    // The comma is the decimal separator many Arabic keyboards type.
    { text: '12,50', gives: { ok: true, value: 1250 } },
    { text: '١٢٫٥', gives: { ok: true, value: 1250 } },
    { text: '-3', gives: { ok: true, value: -300 } },
    { text: '-0', gives: { ok: true, value: 0 } },
    { text: '1e3', gives: { ok: false, reason: 'format' } },
    { text: '', gives: { ok: true, value: null } },
    { text: '   ', gives: { ok: true, value: null } },
    { text: '.5', gives: { ok: true, value: 50 } },
    { text: '5.', gives: { ok: true, value: 500 } },
    { text: '.', gives: { ok: false, reason: 'format' } },
    { text: '-', gives: { ok: false, reason: 'format' } },
    { text: '1,234.5', gives: { ok: false, reason: 'format' } },
    { text: '0x10', gives: { ok: false, reason: 'format' } },
    // The largest amount that is still an exact JSON number, and one minor unit more.
    { text: '90071992547409.91', gives: { ok: true, value: Number.MAX_SAFE_INTEGER } },
    { text: '90071992547409.93', gives: { ok: false, reason: 'range' } },
  ])('"$text"', ({ text, gives }) => expect(readMoney(text)).toEqual(gives));

  it('reads a quantity in the units of its own step', () => {
    expect([readScaled('2', 0), readScaled('2.5', 0), readScaled('2.5', 1)]).toEqual([
      { ok: true, value: 2 },
      { ok: false, reason: 'decimals' },
      { ok: true, value: 25 },
    ]);
  });
});

describe('money format', () => {
  // 9007199254740993 is not a double: as a number it is already 9007199254740992 before any code runs.
  it.each([
    { minor: 9007199254740993n, text: '90071992547409.93', edit: '90071992547409.93' },
    { minor: -9007199254740993n, text: '-90071992547409.93', edit: '-90071992547409.93' },
    { minor: Number.MAX_SAFE_INTEGER, text: '90071992547409.91', edit: '90071992547409.91' },
    { minor: 1250, text: '12.50', edit: '12.5' },
    { minor: 2500, text: '25.00', edit: '25' },
    { minor: -7, text: '-0.07', edit: '-0.07' },
    { minor: 0, text: '0.00', edit: '0' },
  ])('$minor', ({ minor, text, edit }) => {
    expect(formatMoney(minor)).toBe(text);
    expect(minorToInput(minor)).toBe(edit);
  });

  it('formats an integer text exactly and anything unreadable as zero', () => {
    expect([formatMoney('9007199254740993'), formatMoney(null), formatMoney(undefined), formatMoney(NaN)]).toEqual([
      '90071992547409.93',
      '0.00',
      '0.00',
      '0.00',
    ]);
  });

  it('every amount typed with two decimals survives the round trip through a form number', () => {
    for (const text of ['0.01', '4.35', '1.15', '1234567.89', '99999999999.99', '0.29']) {
      const minor = readMoney(text);
      expect(minor.ok && toMinor(Number(text))).toBe(minor.ok && minor.value);
    }
  });
});
