// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { initI18n } from '../lib/i18n';
import { ActiveRecordScreen, useActiveRecords, type ActiveRecord } from './ActiveRecordScreen';

initI18n('ar');
afterEach(cleanup);

interface Row extends ActiveRecord {
  name: string;
}
const ROWS: Row[] = [
  { id: 'a', name: 'Alpha', is_active: true },
  { id: 'b', name: 'Beta', is_active: false },
];
const texts = { all: 'All', active: 'On', inactive: 'Off' };

function Screen({
  load,
  switchActive,
  onError,
}: {
  load: (s: string, a: boolean | null) => Promise<Row[]>;
  switchActive: (id: string) => Promise<unknown>;
  onError: (e: unknown) => void;
}) {
  const list = useActiveRecords(load, switchActive, [], onError);
  return (
    <ActiveRecordScreen
      list={list}
      look="x"
      name="things"
      count={(n) => `${n} things`}
      texts={texts}
      columns={[{ key: 'name', header: 'Name', cell: (r) => r.name }]}
      onOpen={() => undefined}
      controls={<button>add</button>}
    />
  );
}

function setup(switchActive: (id: string) => Promise<unknown> = () => Promise.resolve()) {
  const load = vi.fn(() => Promise.resolve(ROWS));
  const onError = vi.fn();
  render(<Screen load={load} switchActive={switchActive} onError={onError} />);
  return { load, onError };
}

describe('ActiveRecordScreen', () => {
  it('shows the rows with the status column last and their count under the table', async () => {
    setup();
    const table = await screen.findByTestId('things-table');
    await waitFor(() => expect(within(table).getAllByRole('row')).toHaveLength(3));
    expect(
      within(table)
        .getAllByRole('columnheader')
        .map((h) => h.textContent),
    ).toEqual(['Name', 'الحالة', 'إجراءات']);
    expect(within(table).getAllByRole('row')[2].textContent).toContain('Off');
    expect(screen.getByText('2 things').className).toBe('x-muted');
    expect(screen.getByTestId('things-list').className).toBe('x-screen');
  });

  it.each([
    { name: 'the search text', change: () => fireEvent.change(screen.getByTestId('things-search'), { target: { value: 'al' } }), args: ['al', null] },
    { name: 'active only', change: () => fireEvent.change(screen.getByRole('combobox'), { target: { value: 'active' } }), args: ['', true] },
    { name: 'inactive only', change: () => fireEvent.change(screen.getByRole('combobox'), { target: { value: 'inactive' } }), args: ['', false] },
  ])('reloads with $name', async ({ change, args }) => {
    const { load } = setup();
    await waitFor(() => expect(load).toHaveBeenCalledWith('', null));
    change();
    await waitFor(() => expect(load).toHaveBeenLastCalledWith(...args));
  });

  it('reloads after a switch, and hands a refused switch to onError', async () => {
    const refusal = new Error('no');
    const switchActive = vi.fn((id: string) => (id === 'a' ? Promise.resolve() : Promise.reject(refusal)));
    const { load, onError } = setup(switchActive);
    const table = await screen.findByTestId('things-table');
    await waitFor(() => expect(within(table).getAllByRole('row')).toHaveLength(3));
    fireEvent.click(within(within(table).getAllByRole('row')[1]).getByRole('button', { name: 'Off' }));
    await waitFor(() => expect(load).toHaveBeenCalledTimes(2));
    expect(switchActive).toHaveBeenLastCalledWith('a');
    fireEvent.click(within(within(table).getAllByRole('row')[2]).getByRole('button', { name: 'On' }));
    await waitFor(() => expect(onError).toHaveBeenCalledWith(refusal));
    expect(load).toHaveBeenCalledTimes(2);
  });
});
