import { afterEach, describe, expect, it, vi } from 'vitest';

import { buildCsv, csvMoney, exportCsv } from './csv';

describe('CSV text', () => {
  it.each([
    { name: 'comma and quotes', cell: 'a,"b"', out: '"a,""b"""' },
    { name: 'line feed', cell: 'a\nb', out: '"a\nb"' },
    // A bare carriage return ends a row in a spreadsheet unless it is quoted.
    { name: 'carriage return alone', cell: 'a\rb', out: '"a\rb"' },
    { name: 'formula', cell: '=1+1', out: `"'=1+1"` },
    { name: 'leading minus text', cell: '-x', out: `"'-x"` },
    { name: 'at sign', cell: '@SUM(A1)', out: `"'@SUM(A1)"` },
    { name: 'leading tab', cell: '\t=cmd', out: `"'\t=cmd"` },
    { name: 'leading carriage return', cell: '\r=cmd', out: `"'\r=cmd"` },
    { name: 'formula over two lines', cell: '=1\n+2', out: `"'=1\n+2"` },
    { name: 'Arabic text', cell: 'بنادول، 500', out: 'بنادول، 500' },
    { name: 'negative number', cell: -5, out: '-5' },
    { name: 'boolean', cell: true, out: 'true' },
    { name: 'missing', cell: undefined, out: '' },
    { name: 'null', cell: null, out: '' },
  ])('$name', ({ cell, out }) => {
    expect(buildCsv([{ v: cell }])).toBe(`v\n${out}`);
  });

  it('follows the given columns, leaves absent cells empty and ends without a line break', () => {
    expect(buildCsv([{ a: 1, b: 'x' }, { b: 'y' }], ['b', 'a'])).toBe('b,a\nx,1\ny,');
    expect(buildCsv([{ z: 1, a: 2 }])).toBe('z,a\n1,2');
  });

  it.each([
    [1500, 15],
    [1550, 15.5],
    [5, 0.05],
  ])('csvMoney(%i) = %f', (minor, major) => expect(csvMoney(minor)).toBe(major));
});

describe('download', () => {
  afterEach(() => vi.unstubAllGlobals());

  function stubDom() {
    const clicks: { href: string; download: string }[] = [];
    const blobs: Blob[] = [];
    const link = {
      href: '',
      download: '',
      style: {} as Record<string, string>,
      click: () => clicks.push({ href: link.href, download: link.download }),
      remove: () => undefined,
    };
    vi.stubGlobal('document', { createElement: () => link, body: { appendChild: () => undefined } });
    vi.stubGlobal('URL', { createObjectURL: (b: Blob) => (blobs.push(b), 'blob:1'), revokeObjectURL: vi.fn() });
    return { clicks, blobs };
  }

  it('writes the byte-order mark and names the file', async () => {
    const { clicks, blobs } = stubDom();
    exportCsv('report', [{ name: 'دواء', amount: csvMoney(1550) }]);
    expect(clicks).toEqual([{ href: 'blob:1', download: 'report.csv' }]);
    expect(blobs[0].type).toBe('text/csv;charset=utf-8;');
    const bytes = new Uint8Array(await blobs[0].arrayBuffer());
    expect([...bytes.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(new TextDecoder().decode(bytes.slice(3))).toBe('name,amount\nدواء,15.5');
  });

  it('downloads nothing for an empty list', () => {
    const { clicks } = stubDom();
    exportCsv('empty', []);
    expect(clicks).toEqual([]);
  });
});
