import { describe, expect, it } from 'vitest';

import { assignColumn, autoMapping, checkRows, hasRequiredFields, MSG, normalizeHeader, notImportedReasons } from './importCheck';
import { cellText, decodeCsvBytes, parseCsvText, readImportFile, toImportTable, FILE_MSG } from './importFile';
import { decimalToMinor, readImportMoney } from '../../lib/money';
import { readWholeNumber } from './numbers';
import { TEMPLATE_COLUMNS, TEMPLATE_ROW } from './importTemplate';

describe('header mapping', () => {
  const cases: { header: string; field: string | undefined }[] = [
    { header: 'Selling Price', field: 'sale_price' },
    { header: '(الباركود)', field: 'barcode' },
    { header: 'Name_AR', field: 'trade_name_ar' },
    { header: 'trade-name', field: 'trade_name' },
    { header: ' Trade_Name ', field: 'trade_name' },
    { header: 'اسم المنتج', field: 'trade_name' },
    { header: 'الحد الأدنى', field: 'min_stock_level' },
    { header: 'cost price', field: 'last_purchase_price' },
    { header: 'colour', field: undefined },
  ];
  it.each(cases)('$header → $field', ({ header, field }) => {
    expect(autoMapping([header])[0]).toBe(field);
  });

  it('normalises spaces, dashes, underscores and brackets away', () => {
    expect(normalizeHeader('  Min - Sale_ Price (EGP) ')).toBe('minsalepriceegp');
  });

  it('the template maps back onto itself, one field a column, with a sample for each', () => {
    expect(TEMPLATE_COLUMNS[0]).toBe('barcode');
    expect(Object.keys(TEMPLATE_ROW).sort()).toEqual([...TEMPLATE_COLUMNS].sort());
    expect(autoMapping(TEMPLATE_COLUMNS)).toEqual(Object.fromEntries(TEMPLATE_COLUMNS.map((c, i) => [i, c])));
  });

  it('gives a field to one column only when chosen by hand', () => {
    const m = autoMapping(['name', 'price', 'other']);
    const moved = assignColumn(m, 2, 'sale_price');
    expect(moved).toEqual({ 0: 'trade_name', 2: 'sale_price' });
    expect(hasRequiredFields(moved)).toBe(true);
    expect(hasRequiredFields(assignColumn(moved, 2, ''))).toBe(false);
  });
});

describe('money and counts', () => {
  const money: [string, number | null][] = [
    ['15.00', 1500],
    ['1,234.5', 123450],
    ['12,50', 1250],
    ['12,5', 1250],
    ['1,250', 125000],
    ['1,234,56', null],
    ['1.234,56', null],
    ['١٢٫٧٥', 1275],
    ['-3', null],
    ['0.285', 29],
    ['0.284', 28],
    [' $ 7 ', 700],
    ['1e3', null],
    ['', null],
    ['abc', null],
    ['99999999999999999999', null],
  ];
  it.each(money)('money %j → %j', (text, minor) => {
    expect(readImportMoney(text)).toBe(minor);
  });

  it('reads plain decimals exactly', () => {
    expect([decimalToMinor('0.1'), decimalToMinor('.5'), decimalToMinor('5.'), decimalToMinor('.')]).toEqual([10, 50, 500, null]);
  });

  const counts: [string, number][] = [
    ['12', 12],
    ['2.5', 3],
    ['2.49', 2],
    ['1,200', 1200],
    ['٢٠', 20],
    ['-4', 0],
    ['many', 0],
    ['', 0],
  ];
  it.each(counts)('count %j → %j', (text, n) => {
    expect(readWholeNumber(text)).toBe(n);
  });
});

describe('row check', () => {
  const headers = ['name', 'name_ar', 'barcode', 'price', 'min_sale_price', 'purchase_price', 'min_stock', 'unit'];
  const mapping = autoMapping(headers);
  const stored = new Set(['999']);
  const rows = [
    ['Panadol', '', '111', '12,50', '', '', '', ''], // valid
    ['Brufen', 'بروفين', '999', '5', '4', '3', 'x', 'strip'], // stored barcode: warning
    ['Other', '', '111', '7', '', '', '', ''], // repeated barcode: error, it would overwrite the first
    ['', '', '999', '7', '', '', '', ''], // no name: error, and a barcode note
    ['Bad', '', '', '1,234,56', '', '', '', ''], // bad price
    ['Bad min', '', '', '1', 'abc', 'x', '', ''], // bad minimum and purchase price
  ];
  const r = checkRows(rows, mapping, stored);

  it('gives each row its status, messages and line number', () => {
    expect(r.rows.map((c) => [c.rowNumber, c.status, c.messages])).toEqual([
      [2, 'valid', []],
      [3, 'warning', [MSG.storedBarcode]],
      [4, 'error', [MSG.repeatedBarcode]],
      [5, 'error', [MSG.nameRequired, MSG.repeatedBarcode, MSG.storedBarcode]],
      [6, 'error', [MSG.badSalePrice]],
      [7, 'error', [MSG.badMinSalePrice, MSG.badPurchasePrice]],
    ]);
    expect(r.summary).toEqual({ ready: 1, warnings: 1, errors: 4, duplicates: 3 });
    expect(r.rows.map((c) => c.displayName)).toEqual(['Panadol', 'بروفين', 'Other', '—', 'Bad', 'Bad min']);
  });

  it('sends rows with warnings, with absent texts left out and defaults filled', () => {
    expect(r.toSend).toEqual([
      { trade_name: 'Panadol', barcode: '111', unit: 'box', sale_price: 1250, min_sale_price: 0, last_purchase_price: 0, min_stock_level: 0 },
      {
        trade_name: 'Brufen',
        trade_name_ar: 'بروفين',
        barcode: '999',
        unit: 'strip',
        sale_price: 500,
        min_sale_price: 400,
        last_purchase_price: 300,
        min_stock_level: 0,
      },
    ]);
    expect(JSON.stringify(r.toSend[0])).not.toContain('undefined');
  });

  it('counts every row left out, by reason', () => {
    expect(notImportedReasons(r.rows)).toEqual([
      { message: MSG.repeatedBarcode, count: 2 },
      { message: MSG.nameRequired, count: 1 },
      { message: MSG.storedBarcode, count: 1 },
      { message: MSG.badSalePrice, count: 1 },
      { message: MSG.badMinSalePrice, count: 1 },
      { message: MSG.badPurchasePrice, count: 1 },
    ]);
    expect(r.rows.length - r.toSend.length).toBe(r.summary.errors);
  });

  const texts: { what: string; row: string[]; messages: string[] }[] = [
    { what: 'a barcode of digits', row: ['A', '6291234567890', '1', ''], messages: [] },
    { what: 'a barcode in exponent form', row: ['A', '6.29E+12', '1', ''], messages: [MSG.exponentBarcode] },
    { what: 'a barcode of 65 characters', row: ['A', '1'.repeat(65), '1', ''], messages: [MSG.tooLong] },
    { what: 'a name of 201 characters', row: ['ب'.repeat(201), '', '1', ''], messages: [MSG.tooLong] },
    { what: 'a name of 200 characters', row: ['ب'.repeat(200), '', '1', ''], messages: [] },
    { what: 'a NUL in the name', row: ['A\u0000B', '', '1', ''], messages: [MSG.controlCharacters] },
    { what: 'a line break in the name', row: ['A\nB', '', '1', ''], messages: [MSG.controlCharacters] },
    { what: 'a line break and a tab in the notes', row: ['A', '', '1', 'one\n\ttwo'], messages: [] },
    { what: 'a bell in the notes', row: ['A', '', '1', 'one\u0007'], messages: [MSG.controlCharacters] },
  ];
  it.each(texts)('$what', ({ row, messages }) => {
    const one = checkRows([row], autoMapping(['name', 'barcode', 'price', 'notes']), new Set());
    expect(one.rows[0].messages).toEqual(messages);
    expect(one.toSend.length).toBe(messages.length === 0 ? 1 : 0);
  });

  it('takes a doubly mapped field from the later column', () => {
    const two = checkRows([['A', 'B', '1']], autoMapping(['name', 'product_name', 'price']), new Set());
    expect(two.toSend[0].trade_name).toBe('B');
  });
});

describe('reading files', () => {
  // "اسم" in Windows-1256.
  const ism1256 = [0xc7, 0xd3, 0xe3];

  it('decodes UTF-8 with its mark dropped, else the whole file as Windows-1256', () => {
    const utf8 = new TextEncoder().encode('\uFEFFاسم,سعر');
    expect(decodeCsvBytes(utf8)).toBe('اسم,سعر');
    expect(decodeCsvBytes(new Uint8Array([...ism1256, 0x2c, 0x31]))).toBe('اسم,1');
    // Valid UTF-8 Arabic followed by one stray byte: the file as a whole is read as 1256.
    const mixed = new Uint8Array([...new TextEncoder().encode('a,'), ...ism1256]);
    expect(decodeCsvBytes(mixed)).toBe('a,اسم');
  });

  it('builds rows from arrays: short rows padded, blank rows dropped, one column allowed', () => {
    const t = toImportTable(parseCsvText('name,,price\n"a, b"\n  \n,,\nc,x,3\n'));
    expect(t).toEqual({
      headers: ['name', 'Column 2', 'price'],
      rows: [
        ['a, b', '', ''],
        ['c', 'x', '3'],
      ],
    });
    expect(toImportTable(parseCsvText('name\nPanadol\nBrufen')).rows).toEqual([['Panadol'], ['Brufen']]);
  });

  const refusals: { name: string; text: string; size?: number; message: string }[] = [
    { name: 'big.csv', text: 'a', size: 10 * 1024 * 1024 + 1, message: FILE_MSG.tooLarge },
    { name: 'list.txt', text: 'a\nb', message: FILE_MSG.unsupported },
    { name: 'empty.csv', text: '', message: FILE_MSG.empty },
    { name: 'head.csv', text: 'name,price\n , \n', message: FILE_MSG.noData },
    { name: 'many.csv', text: 'name\n' + 'x\n'.repeat(50001), message: FILE_MSG.tooManyRows },
  ];
  it.each(refusals)('$name is refused', async ({ name, text, size, message }) => {
    const bytes = new TextEncoder().encode(text);
    let read = false;
    const file = {
      name,
      size: size ?? bytes.length,
      arrayBuffer: async () => ((read = true), bytes.buffer as ArrayBuffer),
    };
    await expect(readImportFile(file)).rejects.toThrow(message);
    if (size) expect(read).toBe(false);
  });

  it('accepts exactly 50,000 rows', async () => {
    const bytes = new TextEncoder().encode('name\n' + 'x\n'.repeat(50000));
    const t = await readImportFile({ name: 'LIST.CSV', size: bytes.length, arrayBuffer: async () => bytes.buffer as ArrayBuffer });
    expect(t.rows.length).toBe(50000);
  });

  it('reads the first sheet of a workbook as displayed text', async () => {
    const XLSX = await import('@e965/xlsx');
    const wb = XLSX.utils.book_new();
    const ws = XLSX.utils.aoa_to_sheet([
      ['name', 'price'],
      ['Panadol', 12.5],
    ]);
    ws['B2'].z = '0.00';
    // A formula with a stored result: the result is read, the formula never run.
    ws['C2'] = { t: 'n', v: 7, f: 'SUM(1,1)' };
    ws['!ref'] = 'A1:C2';
    XLSX.utils.book_append_sheet(wb, ws, 'Products');
    XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([['ignored']]), 'Other');
    const buf = XLSX.write(wb, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer;
    const t = await readImportFile({ name: 'p.xlsx', size: buf.byteLength, arrayBuffer: async () => buf });
    expect(t).toEqual({ headers: ['name', 'price', 'Column 3'], rows: [['Panadol', '12.50', '7']] });
  });

  const cells: { what: string; cell: Parameters<typeof cellText>[0]; text: string }[] = [
    { what: 'a 13-digit number shown in exponent form', cell: { t: 'n', v: 6291234567890, w: '6.29123E+12' }, text: '6291234567890' },
    { what: 'a whole number shown with ".0"', cell: { t: 'n', v: 123456, w: '123456.0' }, text: '123456' },
    { what: 'a padded number keeps its zeros', cell: { t: 'n', v: 123, w: '0000000000123' }, text: '0000000000123' },
    { what: 'a price keeps its shown decimals', cell: { t: 'n', v: 12.5, w: '12.50' }, text: '12.50' },
    { what: 'a text of digits is kept as typed', cell: { t: 's', v: '0012345', w: '0012345' }, text: '0012345' },
    { what: 'an empty cell', cell: undefined, text: '' },
  ];
  it.each(cells)('$what', ({ cell, text }) => {
    expect(cellText(cell)).toBe(text);
  });

  // A barcode typed into a spreadsheet is stored as a number; each format must give its digits back.
  it.each(['xlsx', 'xls'] as const)('a 13-digit numeric barcode round-trips through .%s', async (ext) => {
    const XLSX = await import('@e965/xlsx');
    const wb = XLSX.utils.book_new();
    const ws = XLSX.utils.aoa_to_sheet([
      ['name', 'barcode', 'price'],
      ['Panadol', 6291234567890, 12.5],
      ['Brufen', 123, 7],
    ]);
    ws['B3'].z = '0000000000000';
    XLSX.utils.book_append_sheet(wb, ws, 'Products');
    const buf = XLSX.write(wb, { type: 'array', bookType: ext === 'xls' ? 'biff8' : 'xlsx' }) as ArrayBuffer;
    const t = await readImportFile({ name: `p.${ext}`, size: buf.byteLength, arrayBuffer: async () => buf });
    expect(t.rows.map((row) => row[1])).toEqual(['6291234567890', '0000000000123']);
    const checked = checkRows(t.rows, autoMapping(t.headers), new Set());
    expect(checked.toSend.map((row) => row.barcode)).toEqual(['6291234567890', '0000000000123']);
  });

  it('a 13-digit barcode with leading zeros round-trips through CSV', async () => {
    const bytes = new TextEncoder().encode('name,barcode,price\nPanadol,0012345678905,12.5\n');
    const t = await readImportFile({ name: 'p.csv', size: bytes.length, arrayBuffer: async () => bytes.buffer as ArrayBuffer });
    expect(checkRows(t.rows, autoMapping(t.headers), new Set()).toSend[0].barcode).toBe('0012345678905');
  });
});
