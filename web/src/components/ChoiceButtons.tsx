import type { ReactNode } from 'react';

import './ChoiceButtons.css';

export interface Choice<K extends string> {
  key: K;
  label: ReactNode;
  testId?: string;
}

// How the chosen button stands out: filled with the primary colour, or underlined (tabs drawn as a
// line over their panel).
export type ChoiceMark = 'fill' | 'line';

// The classes of one button of such a row: its own `look`, and the shared chosen look when chosen.
// For the rows that are not built by ChoiceButtons (a tab that holds its own close button).
export function choiceClass(look: string, chosen: boolean, mark: ChoiceMark = 'fill'): string {
  return chosen ? `${look} choice-${mark}` : look;
}

// A row of buttons of which one is chosen (a payment method, a tab): each button has the class
// `look`, the chosen one the shared chosen look as well. The element around the row is the caller's.
export function ChoiceButtons<K extends string>({
  choices,
  value,
  onChange,
  look,
  mark = 'fill',
}: {
  choices: Choice<K>[];
  value: K;
  onChange: (key: K) => void;
  look: string;
  mark?: ChoiceMark;
}) {
  return choices.map((c) => (
    <button key={c.key} type="button" className={choiceClass(look, c.key === value, mark)} onClick={() => onChange(c.key)} data-testid={c.testId}>
      {c.label}
    </button>
  ));
}
