import type { ReactNode } from 'react';

import './controls.css';

// The top of a screen: its icon, title and a line of what it offers, with the screen's main
// actions at the far end.
export function ScreenHeader({ icon, title, subtitle, children }: { icon: ReactNode; title: string; subtitle: string; children?: ReactNode }) {
  return (
    <header className="screen-header">
      <div className="screen-title">
        <span className="screen-title-icon">{icon}</span>
        <div>
          <h1>{title}</h1>
          <p>{subtitle}</p>
        </div>
      </div>
      <div className="screen-actions">{children}</div>
    </header>
  );
}

// The heading of a part of a screen (a tab, a side card): its title over a line of what it shows,
// the part's own commands after it. The class gives each screen its look (e.g. "wh-tab-head").
export function SectionHeading({ className, title, line, children }: { className: string; title: string; line: string; children?: ReactNode }) {
  return (
    <div className={className}>
      <div>
        <h2>{title}</h2>
        <p>{line}</p>
      </div>
      {children}
    </div>
  );
}
