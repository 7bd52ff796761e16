// The catalogue records as the screens read them from the back end (printed from its declarations).
// Money is integer minor units.
import type { ProductImportResult, UnitMeasure } from '../../lib/commands.gen';

export type { Product, ProductSubstitute, UnitMeasure } from '../../lib/commands.gen';
export type ImportResult = ProductImportResult;

// A unit is shown by its Arabic name when it has one.
export function unitLabel(u: UnitMeasure): string {
  return u.name_ar || u.name;
}
