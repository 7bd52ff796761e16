// Colours come from the design tokens of index.css only: a screen's style sheet that writes a
// colour of its own drifts from the theme the day the theme changes.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { describe, expect, it } from 'vitest';

const src = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const LITERAL_COLOUR = /#[0-9a-fA-F]{3,8}\b|\b(?:rgba?|hsla?)\(/g;

function styleSheets(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) return styleSheets(full);
    return e.name.endsWith('.css') ? [full] : [];
  });
}

describe('colours', () => {
  it('finds the literal colours it looks for', () => {
    expect('a { color: #fff; b: rgb(0 0 0 / 5%); c: hsl(1 2% 3%); d: var(--x); }'.match(LITERAL_COLOUR)).toEqual(['#fff', 'rgb(', 'hsl(']);
  });

  it.each(
    styleSheets(src)
      .filter((f) => !f.endsWith(path.join('styles', 'index.css')))
      .map((f) => path.relative(src, f)),
  )('%s uses the tokens only', (file) => {
    const lines = readFileSync(path.join(src, file), 'utf8').split('\n');
    const found = lines.flatMap((line, i) => (line.match(LITERAL_COLOUR) ? [`${i + 1}: ${line.trim()}`] : []));
    expect(found).toEqual([]);
  });
});
