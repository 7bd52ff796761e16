// Reading amounts and counts typed by people or found in files. Minor units are computed from
// the decimal text itself: a float times 100 turns 0.285 into 28.499… and so into 28.

const ARABIC_INDIC = /[٠-٩]/g;

export function westernDigits(text: string): string {
  return text.replace(ARABIC_INDIC, (d) => String(d.charCodeAt(0) - 0x0660));
}

// A plain non-negative decimal: digits, at most one ".", no sign other than "+", no exponent.
const DECIMAL = /^\+?(\d*)(?:\.(\d*))?$/;

// The decimal text in minor units, rounded half up on the third decimal; null when the text is
// not a plain non-negative decimal or the amount leaves the exactly representable integers.
export function decimalToMinor(text: string): number | null {
  const m = DECIMAL.exec(text);
  if (!m) return null;
  const whole = m[1];
  const frac = m[2] ?? '';
  if (whole === '' && frac === '') return null;
  const cents = BigInt(whole || '0') * 100n + BigInt((frac + '00').slice(0, 2));
  const minor = frac.length > 2 && frac[2] >= '5' ? cents + 1n : cents;
  return minor <= BigInt(Number.MAX_SAFE_INTEGER) ? Number(minor) : null;
}

// A money cell of an import file: currency signs, spaces and thousands separators are dropped;
// a single "," followed by one or two final digits is a decimal comma.
export function readImportMoney(raw: string): number | null {
  let text = westernDigits(raw).replace(/\s+/g, '');
  if (text === '') return null;
  text = text.replace(/[£$]/g, '');
  // A comma after the decimal point ("1.234,56") is a European amount we cannot read safely.
  if (text.includes('.') && text.lastIndexOf(',') > text.indexOf('.')) return null;
  if (text.includes(',') && !text.includes('.') && /,\d{1,2}$/.test(text)) text = text.replace(',', '.');
  else text = text.replace(/,/g, '');
  text = text.replace(/٬/g, '').replace(/٫/g, '.');
  return decimalToMinor(text);
}

// A count cell (minimum stock): unreadable or negative gives the default 0; fractions round.
export function readWholeNumber(raw: string): number {
  const m = DECIMAL.exec(westernDigits(raw).replace(/[,\s٬]/g, ''));
  if (!m || (m[1] === '' && (m[2] ?? '') === '')) return 0;
  const n = Number(m[1] || '0') + ((m[2] ?? '')[0] >= '5' ? 1 : 0);
  return Number.isSafeInteger(n) ? n : 0;
}
