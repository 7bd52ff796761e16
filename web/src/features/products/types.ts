// The catalogue records as the screens read them from the back end. Money is integer minor units.

export interface Product {
  id: string;
  tenant_id?: string;
  barcode: string | null;
  trade_name: string;
  trade_name_ar: string | null;
  generic_name: string | null;
  generic_name_ar: string | null;
  category: string | null;
  unit?: string | null;
  unit_id: string | null;
  enable_sub_units: boolean | null;
  sub_unit_id: string | null;
  sub_unit_ratio: number | null;
  sale_price: number;
  min_sale_price: number;
  last_purchase_price?: number | null;
  min_stock_level: number;
  is_active: boolean;
  notes: string | null;
  manufacturer: string | null;
  active_ingredient: string | null;
  dosage_form: string | null;
  storage_conditions: string | null;
  is_prescription: boolean | null;
  total_stock?: number | null;
  created_at?: string;
  updated_at?: string;
}

export interface UnitMeasure {
  id: string;
  name: string;
  name_ar: string | null;
  is_active: boolean;
}

export interface ProductSubstitute {
  id: string;
  substitute_id: string;
  trade_name: string;
  trade_name_ar: string | null;
  generic_name: string | null;
  total_stock: number | null;
  sale_price?: number;
  notes?: string | null;
}

export interface ImportResult {
  imported: number;
  updated: number;
  skipped: number;
  errors: number;
}

// A unit is shown by its Arabic name when it has one.
export function unitLabel(u: UnitMeasure): string {
  return u.name_ar || u.name;
}
