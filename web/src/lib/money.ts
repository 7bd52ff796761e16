// Money on the interface side: amounts are integer minor units, exactly as the commands take and
// give them. Every conversion between a decimal text and minor units works on the digits (BigInt),
// never by multiplying a binary fraction: 0.285 * 100 is 28.499…, which would round to 28.

// The currency's minor digits (1/100).
export const MINOR_DIGITS = 2;

const ARABIC_INDIC = /[٠-٩]/g;

export function westernDigits(text: string): string {
  return text.replace(ARABIC_INDIC, (d) => String(d.charCodeAt(0) - 0x0660));
}

// A signed plain decimal: digits, one optional point, no exponent, no grouping.
const SIGNED_DECIMAL = /^([+-]?)(\d*)(?:\.(\d*))?$/;

export type Reading = { ok: true; value: number | null } | { ok: false; reason: 'format' | 'decimals' | 'range' };

// A typed amount in units of 10^-digits (minor units for money, the step for a quantity).
// - "" (or only spaces) is { ok, value: null }: the field was left empty.
// - Arabic-Indic digits are read; "," or "٫" is the decimal separator people type, like ".".
// - More decimals than `digits` are refused rather than rounded away: "1.005" is not an amount.
// - A sign is part of the amount ("-3" is -300); whether negatives are allowed is the field's rule.
// - Exponents ("1e3"), grouping ("1,234.5") and a value beyond the exactly representable integers
//   are refused: such a value cannot travel to the back end as an exact JSON number.
// A typed number as plain text: Western digits and "." for the decimal separator people type.
function plainNumberText(text: string): string {
  return westernDigits(text.trim()).replace(/[,٫]/, '.');
}

export function readScaled(text: string, digits: number): Reading {
  const plain = plainNumberText(text);
  if (plain === '') return { ok: true, value: null };
  const m = SIGNED_DECIMAL.exec(plain);
  if (!m || (m[2] === '' && (m[3] ?? '') === '')) return { ok: false, reason: 'format' };
  const frac = m[3] ?? '';
  if (frac.length > digits) return { ok: false, reason: 'decimals' };
  const magnitude = BigInt((m[2] || '0') + frac.padEnd(digits, '0'));
  if (magnitude > BigInt(Number.MAX_SAFE_INTEGER)) return { ok: false, reason: 'range' };
  const value = Number(magnitude);
  return { ok: true, value: m[1] === '-' && value !== 0 ? -value : value };
}

// A money field's text in minor units (see readScaled).
export function readMoney(text: string): Reading {
  return readScaled(text, MINOR_DIGITS);
}

// A plain non-negative decimal in minor units, rounded half up on the third decimal; null when the
// text is not a plain non-negative decimal or leaves the exact integers. Catalogue prices and file
// cells hold computed values such as 0.285, which this rounds to 29.
const DECIMAL = /^\+?(\d*)(?:\.(\d*))?$/;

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

// A typed amount field read as it changes (no refusal shown there): Arabic-Indic digits and a
// decimal comma read as in readScaled, then the decimal text rounded as decimalToMinor does, never
// through a float. Null when it is not a plain non-negative amount.
export function typedMoneyToMinor(text: string): number | null {
  return decimalToMinor(plainNumberText(text));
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

// A number already held in major units (a form's numeric state) in minor units: the nearest minor
// unit to the number's exact binary value, so 19.99 gives 1999 and 1.005 (really 1.00499…) gives
// 100. toFixed works on that exact value, unlike major * 100. NaN when the number is not finite or
// the result leaves the exact integers.
export function toMinor(major: number): number {
  if (!Number.isFinite(major)) return NaN;
  const r = readScaled(major.toFixed(MINOR_DIGITS), MINOR_DIGITS);
  return r.ok && r.value !== null ? r.value : NaN;
}

// Minor units as a major-unit number, for a form's numeric state. Division by a power of ten is
// correctly rounded, so the number prints back as the exact decimal.
export function toMajor(minor: number): number {
  return minor / 10 ** MINOR_DIGITS;
}

function digitsOf(minor: number | bigint | string | null | undefined): bigint {
  if (typeof minor === 'bigint') return minor;
  if (typeof minor === 'string' && /^-?\d+$/.test(minor)) return BigInt(minor);
  const n = Math.trunc(Number(minor ?? 0));
  return Number.isFinite(n) ? BigInt(n) : 0n;
}

function split(minor: number | bigint | string | null | undefined): { sign: string; whole: string; frac: string } {
  const value = digitsOf(minor);
  const abs = value < 0n ? -value : value;
  const text = abs.toString().padStart(MINOR_DIGITS + 1, '0');
  return { sign: value < 0n ? '-' : '', whole: text.slice(0, -MINOR_DIGITS), frac: text.slice(-MINOR_DIGITS) };
}

// The one money format: minor units as "1500.00", "-0.05". A bigint or an integer text is formatted
// exactly at any size (9007199254740993n is "90071992547409.93"); a number beyond the exact integers
// can only show the value it already holds.
export function formatMoney(minor: number | bigint | string | null | undefined): string {
  const { sign, whole, frac } = split(minor);
  return `${sign}${whole}.${frac}`;
}

// Minor units as an input field shows them for editing: no trailing zeros ("12.5", "25").
export function minorToInput(minor: number | bigint): string {
  const { sign, whole, frac } = split(minor);
  const kept = frac.replace(/0+$/, '');
  return kept ? `${sign}${whole}.${kept}` : `${sign}${whole}`;
}
