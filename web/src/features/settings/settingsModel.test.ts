import { describe, expect, it } from 'vitest';

import { dictionaries } from '../../lib/i18n';
import { logoBase64, requestedTab, thresholdEntry } from './settingsModel';

function leafKeys(tree: unknown, prefix = ''): string[] {
  if (typeof tree !== 'object' || tree === null) return [prefix];
  return Object.entries(tree).flatMap(([k, v]) => leafKeys(v, prefix ? `${prefix}.${k}` : k));
}

describe('settings rules', () => {
  it.each([
    [undefined, null],
    [null, null],
    [{ tab: 'general' }, 'general'],
    [{ tab: 'cloud_sync' }, 'cloud_sync'],
    [{ tab: 'audit' }, null],
    [{ tab: 3 }, null],
    ['general', null],
  ])('navigation state %j asks for tab %j', (state, tab) => {
    expect(requestedTab(state)).toBe(tab);
  });

  it.each([
    ['4', 4, 4],
    ['45', 45, 45],
    ['', 0, null],
    ['0', 0, null],
    ['abc', 0, null],
    ['7.9', 7, 7],
    ['-3', -3, -3],
  ])('threshold text %j is kept as %j and sent as %j', (text, kept, sent) => {
    expect(thresholdEntry(text)).toEqual({ kept, sent });
  });

  it('sends the base64 after the first comma only', () => {
    expect(logoBase64('data:image/png;base64,iVBO,Rw==')).toBe('iVBO,Rw==');
  });
});

describe('settings texts', () => {
  const d = dictionaries();
  const ar = leafKeys(d.ar.settings);
  const en = leafKeys(d.en.settings);

  it('holds every key in both languages', () => {
    expect(ar).toHaveLength(235);
    expect(ar.filter((k) => !en.includes(k))).toEqual([]);
    expect(en.filter((k) => !ar.includes(k))).toEqual([]);
  });

  it('keeps the dotted permission keys flat', () => {
    const labels = (d.ar.settings as { permissionLabels: Record<string, string> }).permissionLabels;
    expect(Object.keys(labels)).toEqual([
      'pos',
      'products',
      'products.edit',
      'products.create',
      'products.delete',
      'purchases',
      'reports',
      'settings',
      'settings.users',
    ]);
  });
});
