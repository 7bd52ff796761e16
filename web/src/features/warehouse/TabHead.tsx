import type { ReactNode } from 'react';

// The heading of a warehouse tab: its title over a line of what it shows, the tab's command at the
// far end.
export function TabHead({ title, line, children }: { title: string; line: string; children: ReactNode }) {
  return (
    <div className="wh-tab-head">
      <div>
        <h2>{title}</h2>
        <p>{line}</p>
      </div>
      {children}
    </div>
  );
}
