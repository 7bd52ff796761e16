// The keypad's text rules, kept apart from the component so they can be checked key by key.

export type PadKey = '0' | '1' | '2' | '3' | '4' | '5' | '6' | '7' | '8' | '9' | '.' | 'back';

export function initialPadText(value: number, decimals: number): string {
  if (!(value > 0)) return '';
  return decimals > 0 ? value.toFixed(decimals) : String(Math.round(value));
}

export function padValue(text: string): number {
  const v = Number(text);
  return text === '' || !Number.isFinite(v) ? 0 : v;
}

export function pressPadKey(text: string, key: PadKey, decimals: number, max?: number): string {
  if (key === 'back') return text.slice(0, -1);
  if (key === '.') {
    if (decimals === 0 || text.includes('.')) return text;
    return text === '' ? '0.' : `${text}.`;
  }
  const next = text + key;
  const dot = next.indexOf('.');
  if (dot >= 0 && next.length - dot - 1 > decimals) return text;
  if (max !== undefined && padValue(next) > max) return text;
  return next;
}
