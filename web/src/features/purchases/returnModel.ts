// The purchase return form's rules: what a typed quantity becomes, and the record sent.
import type { CreatePurchaseReturnData, StockBatch } from '../../lib/commands.gen';

// A whole number held within 0…available; anything unreadable is 0.
export function clampReturnQty(typed: string, available: number): number {
  const n = Number.parseInt(typed, 10);
  if (!Number.isFinite(n) || n < 0) return 0;
  return Math.min(n, Math.max(0, available));
}

export type ReturnBatch = Pick<StockBatch, 'id' | 'quantity_current' | 'unit_cost'>;

export function returnTotal(batches: ReturnBatch[], qty: Record<string, number>): number {
  return batches.reduce((sum, b) => sum + (qty[b.id] ?? 0) * b.unit_cost, 0);
}

// null when no batch has a quantity: the page refuses without a call. Empty texts are left out.
export function returnRecord(
  batches: ReturnBatch[],
  qty: Record<string, number>,
  form: { date: string; reason: string; accountId: string },
): CreatePurchaseReturnData | null {
  const reason = form.reason;
  const items = batches
    .filter((b) => (qty[b.id] ?? 0) > 0)
    .map((b) => (reason ? { batch_id: b.id, quantity: qty[b.id], reason } : { batch_id: b.id, quantity: qty[b.id] }));
  if (items.length === 0) return null;
  // Keys in the command's order; an empty date is left for the back end to refuse.
  const data: Partial<CreatePurchaseReturnData> = {};
  if (form.date) data.return_date = form.date;
  if (reason) data.reason = reason;
  if (form.accountId) data.account_id = form.accountId;
  data.items = items;
  return data as CreatePurchaseReturnData;
}
