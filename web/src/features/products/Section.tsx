import type { ReactNode } from 'react';

// A titled part of a product dialog: the heading (with any buttons that sit beside it), then the
// part's own content.
export function Section({ title, testId, children }: { title: ReactNode; testId?: string; children: ReactNode }) {
  return (
    <section className="prod-section" data-testid={testId}>
      <h3 className="prod-section-title">{title}</h3>
      {children}
    </section>
  );
}
