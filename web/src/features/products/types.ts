// The catalogue records as the screens read them from the back end (printed from its declarations).
// Money is integer minor units.
import type { ProductImportResult } from '../../lib/commands.gen';

export type { Product, ProductSubstitute, UnitMeasure } from '../../lib/commands.gen';
export type ImportResult = ProductImportResult;
