import { describe, expect, it } from 'vitest';

import { enterPick, productMatches, type ProductChoice } from './productPick';

const products: ProductChoice[] = [
  { id: 'p1', name: 'بنادول', otherName: 'Panadol 500', barcode: '6221234567890' },
  { id: 'p2', name: 'Panadol Extra', barcode: '6221234567891' },
  { id: 'p3', name: 'Augmentin', barcode: 'INT-AUG-01' },
  { id: 'p4', name: 'Brufen', barcode: null },
];
const ids = (list: ProductChoice[]) => list.map((p) => p.id);

describe('products offered for a typed text', () => {
  it.each([
    { text: '', want: [] },
    { text: '  ', want: [] },
    { text: 'panadol', want: ['p1', 'p2'] },
    { text: 'بناد', want: ['p1'] },
    { text: '622123456789', want: ['p1', 'p2'] },
    // Arabic-Indic digits from an Arabic keyboard read as the same barcode.
    { text: '٦٢٢١٢٣٤٥٦٧٨٩١', want: ['p2'] },
    { text: 'int-aug', want: ['p3'] },
    { text: 'zzz', want: [] },
  ])('"$text"', ({ text, want }) => expect(ids(productMatches(products, text))).toEqual(want));

  it('offers a barcode hit before a name hit, and at most eight', () => {
    const many = Array.from({ length: 12 }, (_, i) => ({ id: `m${i}`, name: `Item 7${i}`, barcode: null }));
    expect(ids(productMatches([...many, { id: 'code', name: 'Other', barcode: '7123' }], '7'))[0]).toBe('code');
    expect(productMatches(many, 'item')).toHaveLength(8);
  });
});

describe('what Enter picks', () => {
  it.each([
    { name: 'a scanned barcode', text: '6221234567890', highlighted: -1, want: 'p1' },
    { name: 'a barcode with letters', text: 'INT-AUG-01', highlighted: -1, want: 'p3' },
    { name: 'the only offer', text: 'brufen', highlighted: -1, want: 'p4' },
    { name: 'the highlighted offer', text: 'panadol', highlighted: 1, want: 'p2' },
    { name: 'nothing when two names match', text: 'panadol', highlighted: -1, want: null },
    { name: 'nothing for an unknown code', text: '999', highlighted: -1, want: null },
  ])('$name', ({ text, highlighted, want }) => expect(enterPick(products, text, highlighted)?.id ?? null).toBe(want));
});
