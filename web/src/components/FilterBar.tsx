import type { ReactNode } from 'react';

import './FilterBar.css';

// The card of a list's filters, in a row that wraps. Labelled fields (Input, Select) stand on one
// line at their foot (`labelled`); bare controls named by their placeholder sit centred, and the
// one with the class `filter-bar-grow` (the search) takes the room left.
export function FilterBar({ labelled, children }: { labelled?: boolean; children: ReactNode }) {
  return <div className={labelled ? 'app-card filter-bar filter-bar-labelled' : 'app-card filter-bar'}>{children}</div>;
}
