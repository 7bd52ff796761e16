import type { ReactNode } from 'react';

export interface Choice<K extends string> {
  key: K;
  label: ReactNode;
  testId?: string;
}

// A row of buttons of which one is chosen (a payment method, a tab): each button has the class
// `look`, the chosen one `<look>-on` as well. The element around the row is the caller's.
export function ChoiceButtons<K extends string>({
  choices,
  value,
  onChange,
  look,
}: {
  choices: Choice<K>[];
  value: K;
  onChange: (key: K) => void;
  look: string;
}) {
  return choices.map((c) => (
    <button key={c.key} type="button" className={c.key === value ? `${look} ${look}-on` : look} onClick={() => onChange(c.key)} data-testid={c.testId}>
      {c.label}
    </button>
  ));
}
