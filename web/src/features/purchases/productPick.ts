// Picking a product for a purchase line by typing or scanning: what the list offers for a text,
// and what Enter picks.
import { westernDigits } from '../../lib/money';

export interface ProductChoice {
  id: string;
  // Shown name (the one name rule), with the other name searched as well.
  name: string;
  otherName?: string | null;
  barcode?: string | null;
}

const MAX_OFFERED = 8;

const fold = (s: string) => westernDigits(s).trim().toLocaleLowerCase();

// A barcode that starts with the text first, then names that contain it, at most eight.
export function productMatches(products: ProductChoice[], text: string): ProductChoice[] {
  const q = fold(text);
  if (q === '') return [];
  const byCode = products.filter((p) => p.barcode && fold(p.barcode).startsWith(q));
  const byName = products.filter((p) => !byCode.includes(p) && [p.name, p.otherName].some((n) => n && fold(n).includes(q)));
  return [...byCode, ...byName].slice(0, MAX_OFFERED);
}

// Enter picks the highlighted offer, else the product whose barcode is the whole text (a scan),
// else the only offer; otherwise nothing.
export function enterPick(products: ProductChoice[], text: string, highlighted: number): ProductChoice | null {
  const offers = productMatches(products, text);
  if (highlighted >= 0 && highlighted < offers.length) return offers[highlighted];
  const q = fold(text);
  const exact = products.filter((p) => p.barcode && fold(p.barcode) === q);
  if (exact.length === 1) return exact[0];
  return offers.length === 1 ? offers[0] : null;
}
