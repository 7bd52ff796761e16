// Paging of a list held whole in the screen: fixed pages of PAGE_SIZE rows, and at most five page
// buttons.
export const PAGE_SIZE = 50;

export function pageCount(n: number): number {
  return Math.max(1, Math.ceil(n / PAGE_SIZE));
}

export function pageSlice<T>(rows: readonly T[], page: number): readonly T[] {
  return rows.slice((page - 1) * PAGE_SIZE, page * PAGE_SIZE);
}

// At most five buttons: every page when there are five or fewer, else two either side of p.
export function pageButtons(page: number, pages: number): number[] {
  const from = pages <= 5 ? 1 : Math.max(1, page - 2);
  const to = pages <= 5 ? pages : Math.min(pages, page + 2);
  const out: number[] = [];
  for (let i = from; i <= to; i++) out.push(i);
  return out;
}

// The 1-based numbers of the first and last row shown.
export function pageRange(page: number, n: number): { from: number; to: number } {
  return { from: (page - 1) * PAGE_SIZE + 1, to: Math.min(page * PAGE_SIZE, n) };
}

export interface PageView {
  pages: number;
  from: number;
  to: number;
  buttons: number[];
}

export function pageView(count: number, page: number): PageView {
  const pages = pageCount(count);
  return { pages, ...pageRange(page, count), buttons: pageButtons(page, pages) };
}
