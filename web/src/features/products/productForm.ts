// The product form's record: texts while editing, the command's `data` record when sent.
import { decimalToMinor, formatMoney } from '../../lib/money';
import type { ProductData } from '../../lib/commands.gen';
import type { Product } from './types';

export interface FormState {
  trade_name: string;
  // No inputs for these three: they travel back exactly as stored.
  trade_name_ar: string | null;
  generic_name: string | null;
  generic_name_ar: string | null;
  barcode: string;
  category: string;
  unit_id: string;
  enable_sub_units: boolean;
  sub_unit_id: string;
  sub_unit_ratio: string;
  sale_price: string;
  min_sale_price: string;
  min_stock_level: string;
  notes: string;
  manufacturer: string;
  active_ingredient: string;
  dosage_form: string;
  storage_conditions: string;
  is_prescription: boolean;
}

export type FormErrors = Partial<Record<'trade_name' | 'unit_id' | 'sub_unit_id' | 'sub_unit_ratio', string>>;

export function initialForm(p: Product | null): FormState {
  return {
    trade_name: p?.trade_name ?? '',
    trade_name_ar: p ? (p.trade_name_ar ?? null) : '',
    generic_name: p ? (p.generic_name ?? null) : '',
    generic_name_ar: p ? (p.generic_name_ar ?? null) : '',
    barcode: p?.barcode ?? '',
    category: p?.category ?? '',
    unit_id: p?.unit_id ?? '',
    enable_sub_units: !!p?.enable_sub_units,
    sub_unit_id: p?.sub_unit_id ?? '',
    sub_unit_ratio: String(p?.sub_unit_ratio ?? 1),
    sale_price: p ? formatMoney(p.sale_price) : '0',
    min_sale_price: p ? formatMoney(p.min_sale_price) : '0',
    min_stock_level: String(p?.min_stock_level ?? 0),
    notes: p?.notes ?? '',
    manufacturer: p?.manufacturer ?? '',
    active_ingredient: p?.active_ingredient ?? '',
    dosage_form: p?.dosage_form ?? '',
    storage_conditions: p?.storage_conditions ?? '',
    is_prescription: !!p?.is_prescription,
  };
}

// A whole number typed in a field; anything unreadable is null.
function wholeNumber(text: string): number | null {
  const t = text.trim();
  return /^\d+$/.test(t) ? Number(t) : null;
}

// The ratio field never holds less than 1; fractions are cut, since sub-units are counted whole.
export function normaliseRatio(text: string): string {
  const n = Math.trunc(Number(text));
  return String(Number.isFinite(n) && n >= 1 ? n : 1);
}

export function validateForm(f: FormState, required: string): FormErrors {
  const e: FormErrors = {};
  if (f.trade_name.trim() === '') e.trade_name = required;
  if (f.unit_id === '') e.unit_id = required;
  if (f.enable_sub_units) {
    if (f.sub_unit_id === '') e.sub_unit_id = required;
    const ratio = Number(f.sub_unit_ratio);
    if (f.sub_unit_ratio.trim() === '' || !(ratio > 0)) e.sub_unit_ratio = required;
  }
  return e;
}

// Prices go out in minor units computed from the typed decimal text; an emptied field is 0.
export function formToData(f: FormState): ProductData {
  const money = (text: string) => decimalToMinor(text.trim() || '0') ?? 0;
  return {
    trade_name: f.trade_name,
    trade_name_ar: f.trade_name_ar,
    generic_name: f.generic_name,
    generic_name_ar: f.generic_name_ar,
    barcode: f.barcode,
    category: f.category,
    unit_id: f.unit_id,
    enable_sub_units: f.enable_sub_units,
    sub_unit_id: f.enable_sub_units && f.sub_unit_id ? f.sub_unit_id : null,
    sub_unit_ratio: f.enable_sub_units ? Number(normaliseRatio(f.sub_unit_ratio)) : null,
    sale_price: money(f.sale_price),
    min_sale_price: money(f.min_sale_price),
    min_stock_level: wholeNumber(f.min_stock_level) ?? 0,
    notes: f.notes,
    manufacturer: f.manufacturer,
    active_ingredient: f.active_ingredient,
    dosage_form: f.dosage_form,
    storage_conditions: f.storage_conditions,
    is_prescription: f.is_prescription,
  };
}
