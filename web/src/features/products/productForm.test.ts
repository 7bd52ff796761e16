import { describe, expect, it } from 'vitest';

import { formToData, initialForm, normaliseRatio, validateForm, type FormState } from './productForm';
import type { Product } from './types';

const stored = {
  id: 'prod-1',
  trade_name: 'Panadol',
  trade_name_ar: 'بانادول',
  generic_name: null,
  generic_name_ar: 'باراسيتامول',
  unit: 'box',
  unit_id: 'unit-box',
  sale_price: 1550,
  min_sale_price: 5,
  min_stock_level: 3,
  enable_sub_units: false,
  sub_unit_id: null,
  sub_unit_ratio: null,
} as unknown as Product;

describe('product form record', () => {
  it('sends the untouched names back as stored, prices in minor units and no unit name', () => {
    const f = initialForm(stored);
    expect([f.sale_price, f.min_sale_price]).toEqual(['15.50', '0.05']);
    const data = formToData({ ...f, sale_price: '0.285' });
    expect(data).toMatchObject({
      trade_name_ar: 'بانادول',
      generic_name: null,
      generic_name_ar: 'باراسيتامول',
      unit_id: 'unit-box',
      sale_price: 29,
      min_sale_price: 5,
      min_stock_level: 3,
      sub_unit_id: null,
      sub_unit_ratio: null,
    });
    expect(data).not.toHaveProperty('unit');
    expect(formToData({ ...f, sale_price: '', min_stock_level: '' })).toMatchObject({ sale_price: 0, min_stock_level: 0 });
  });

  const cases: { name: string; change: Partial<FormState>; errors: string[] }[] = [
    { name: 'complete', change: {}, errors: [] },
    { name: 'blank name', change: { trade_name: '  ' }, errors: ['trade_name'] },
    { name: 'no unit', change: { unit_id: '' }, errors: ['unit_id'] },
    { name: 'sub-units without sub-unit', change: { enable_sub_units: true, sub_unit_ratio: '1' }, errors: ['sub_unit_id'] },
    { name: 'sub-units with ratio 0', change: { enable_sub_units: true, sub_unit_id: 'unit-strip', sub_unit_ratio: '0' }, errors: ['sub_unit_ratio'] },
    {
      name: 'everything missing',
      change: { trade_name: '', unit_id: '', enable_sub_units: true, sub_unit_ratio: '' },
      errors: ['trade_name', 'unit_id', 'sub_unit_id', 'sub_unit_ratio'],
    },
  ];
  it.each(cases)('validation: $name', ({ change, errors }) => {
    expect(Object.keys(validateForm({ ...initialForm(stored), ...change }, 'req'))).toEqual(errors);
  });

  it('keeps the ratio a whole number of at least 1', () => {
    expect(['', '0', '-2', '0.5', '3.7', '12'].map(normaliseRatio)).toEqual(['1', '1', '1', '1', '3', '12']);
  });
});
