// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { initI18n } from '../lib/i18n';
import { DataTable, type Column } from './DataTable';
import { ListState } from './ListState';

initI18n('ar');
afterEach(cleanup);

interface Row {
  id: string;
  name: string;
}
const rows: Row[] = [
  { id: 'a', name: 'Alpha' },
  { id: 'b', name: 'Beta' },
];
const columns: Column<Row, 'name'>[] = [
  { key: 'id', header: 'Id', cell: (r) => r.id },
  { key: 'name', header: 'Name', sortKey: 'name', cell: (r) => r.name },
];

describe('DataTable', () => {
  it('sorts by a sortable column, marks the selected row, and an action never selects its row', () => {
    const onSort = vi.fn();
    const onRowClick = vi.fn();
    const act = vi.fn();
    render(
      <DataTable
        rows={rows}
        rowKey={(r) => r.id}
        rowAttributes={(r) => ({ 'data-row-id': r.id })}
        columns={columns}
        sort={{ column: 'name', dir: 'desc' }}
        onSort={onSort}
        onRowClick={onRowClick}
        selectedKey="b"
        actions={{ header: 'Do', render: (r) => <button onClick={() => act(r.id)}>act {r.id}</button> }}
        testId="t"
      />,
    );
    const headers = screen.getAllByRole('columnheader');
    expect(headers.map((h) => h.textContent)).toEqual(['Id', 'Name', 'Do']);
    expect(headers[1].getAttribute('aria-sort')).toBe('descending');
    expect(headers[0].querySelector('button')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Name' }));
    expect(onSort).toHaveBeenCalledExactlyOnceWith('name');

    const body = screen.getByTestId('t').querySelectorAll('tbody tr');
    expect([...body].map((tr) => [tr.getAttribute('data-row-id'), tr.classList.contains('selected')])).toEqual([
      ['a', false],
      ['b', true],
    ]);
    fireEvent.click(screen.getByText('act a'));
    expect(act).toHaveBeenCalledExactlyOnceWith('a');
    expect(onRowClick).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('Alpha'));
    expect(onRowClick).toHaveBeenCalledExactlyOnceWith(rows[0]);
  });
});

describe('ListState', () => {
  const list = <p>the list</p>;
  it.each([
    { name: 'loading wins', props: { loading: true, empty: true, error: 'x' }, shows: 'جاري التحميل...' },
    { name: 'the back end text of a failure', props: { loading: false, empty: true, error: 'الحساب غير موجود' }, shows: 'الحساب غير موجود' },
    { name: 'a failure with no text', props: { loading: false, empty: false, error: new Error('') }, shows: 'حدث خطأ' },
    { name: 'empty', props: { loading: false, empty: true }, shows: 'لا توجد نتائج' },
    { name: 'rows', props: { loading: false, empty: false }, shows: 'the list' },
  ])('$name', ({ props, shows }) => {
    const { container } = render(<ListState {...props}>{list}</ListState>);
    expect(container.textContent).toBe(shows);
  });

  it('an empty box with its own heading, hint and action', () => {
    const { container } = render(
      <ListState loading={false} empty emptyTitle="No products" emptyHint="Add one" emptyAction={<button>Add</button>} boxClassName="card">
        {list}
      </ListState>,
    );
    const box = container.firstElementChild!;
    expect(box.className).toBe('list-state list-state-box card');
    expect([...box.children].map((c) => c.textContent)).toEqual(['No products', 'Add one', 'Add']);
  });
});
