import { ChevronLeft, ChevronRight } from 'lucide-react';

import { Button } from './Button';
import './Pager.css';

// Previous, the page buttons and next, beside the line that says which rows are shown.
export function Pager({
  page,
  pages,
  buttons,
  onPage,
  text,
  testId,
}: {
  page: number;
  pages: number;
  buttons: number[];
  onPage: (page: number) => void;
  text: string;
  testId?: string;
}) {
  return (
    <nav className="pager" aria-label="pages" data-testid={testId}>
      <span data-testid="pager-text">{text}</span>
      <div className="pager-buttons">
        <Button size="sm" variant="secondary" disabled={page === 1} aria-label="‹" onClick={() => onPage(page - 1)}>
          <ChevronRight size={16} className="pager-flip" aria-hidden="true" />
        </Button>
        {buttons.map((n) => (
          <Button
            key={n}
            size="sm"
            variant="secondary"
            className={n === page ? 'current' : undefined}
            aria-current={n === page ? 'page' : undefined}
            onClick={() => onPage(n)}
          >
            {n}
          </Button>
        ))}
        <Button size="sm" variant="secondary" disabled={page === pages} aria-label="›" onClick={() => onPage(page + 1)}>
          <ChevronLeft size={16} className="pager-flip" aria-hidden="true" />
        </Button>
      </div>
    </nav>
  );
}
