// Search results and cart lines: which stock the till may sell and how a product becomes a line.
import type { PosBatch, PosProduct } from '../../lib/commands.gen';
import type { PosCartLine } from './cartState';

export type { PosBatch, PosProduct } from '../../lib/commands.gen';

const DAY_MS = 86_400_000;

// Whole days from now until the expiry date's midnight (UTC), rounded up: today is 0.
export function daysToExpiry(expiry: string, now: Date = new Date()): number {
  return Math.ceil((Date.parse(`${expiry.slice(0, 10)}T00:00:00Z`) - now.getTime()) / DAY_MS);
}

export type ExpiryBadge = { kind: 'expired' } | { kind: 'soon'; days: number } | null;

export function expiryBadge(expiry: string | null | undefined, now: Date = new Date()): ExpiryBadge {
  if (!expiry) return null;
  const days = daysToExpiry(expiry, now);
  if (days <= 0) return { kind: 'expired' };
  return days <= 90 ? { kind: 'soon', days } : null;
}

// Fridge and store-room stock is not for the counter.
export function counterLocation(name: string | null | undefined): boolean {
  return !name || (!name.includes('ثلاجة') && !name.includes('مستودع'));
}

// The batches the till may sell: on a counter location and not past expiry (UTC today).
export function sellableBatches(p: PosProduct, today: string): PosBatch[] {
  return p.batches.filter((b) => counterLocation(b.location_name) && (!b.expiry_date || b.expiry_date.slice(0, 10) >= today));
}

export function shownStock(p: PosProduct, today: string): number {
  return sellableBatches(p, today).reduce((s, b) => s + b.quantity_current, 0);
}

export function inCartQty(cart: PosCartLine[], productId: string): number {
  return cart.filter((l) => l.product_id === productId).reduce((s, l) => s + l.quantity, 0);
}

// One more unit of the product: into the first sellable batch that still has room in the cart,
// as a further line when the earlier batches are full. Null when nothing can be added.
export function addProduct(cart: PosCartLine[], p: PosProduct, today: string): PosCartLine[] | null {
  for (const b of sellableBatches(p, today)) {
    const i = cart.findIndex((l) => l.batch_id === b.batch_id);
    if (i >= 0) {
      if (cart[i].quantity >= b.quantity_current) continue;
      return cart.map((l, j) => (j === i ? { ...l, quantity: l.quantity + 1, max_quantity: b.quantity_current } : l));
    }
    if (b.quantity_current < 1) continue;
    return [
      ...cart,
      {
        product_id: p.product_id,
        product_name: p.product_name,
        is_prescription: p.is_prescription,
        batch_id: b.batch_id,
        batch_number: b.batch_number ?? '',
        expiry_date: b.expiry_date ?? null,
        quantity: 1,
        max_quantity: b.quantity_current,
        unit_price: p.sale_price,
        unit_cost: b.unit_cost,
        subtotal: p.sale_price,
      },
    ];
  }
  return null;
}

// What a scanner sends: one word of letters, digits and dashes with at least one digit (shop
// labels in Code 128 carry letters). A name typed by hand has no digit, or a blank.
export function barcodeShaped(text: string): boolean {
  return /^[0-9A-Za-z-]{6,}$/.test(text) && /\d/.test(text);
}

// A scanner that ends its code with a pause instead of Enter: a code that names exactly one
// product with stock to sell goes straight into the cart.
export function scannerHit(text: string, results: PosProduct[], today: string): PosProduct | null {
  if (!barcodeShaped(text) || results.length !== 1) return null;
  const p = results[0];
  return p.barcode === text && shownStock(p, today) > 0 ? p : null;
}
