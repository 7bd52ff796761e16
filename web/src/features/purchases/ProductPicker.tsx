// A product picked by typing part of its name or barcode, or by scanning a barcode (the scanner
// types it and presses Enter). A line's picker shows its product's name while it is not being
// edited; the draft's add box clears itself for the next scan.
import { useId, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';

import { enterPick, productMatches, type ProductChoice } from './productPick';

export function ProductPicker({
  products,
  chosen,
  onPick,
  label,
  placeholder,
  className,
  testId,
  invalid,
}: {
  products: ProductChoice[];
  chosen?: ProductChoice | null;
  onPick: (p: ProductChoice) => void;
  label: string;
  placeholder?: string;
  className?: string;
  testId?: string;
  invalid?: boolean;
}) {
  const { t } = useTranslation();
  const listId = useId();
  const [text, setText] = useState<string | null>(null);
  const [highlighted, setHighlighted] = useState(-1);
  const [missed, setMissed] = useState(false);
  const editing = text !== null;
  const offers = editing ? productMatches(products, text) : [];

  const pick = (p: ProductChoice) => {
    onPick(p);
    setText(null);
    setHighlighted(-1);
    setMissed(false);
  };

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (offers.length === 0) return;
      const step = e.key === 'ArrowDown' ? 1 : -1;
      setHighlighted((h) => (h + step + offers.length) % offers.length);
    } else if (e.key === 'Enter') {
      // Never submits the draft: Enter here is a pick (a scanner always ends with it).
      e.preventDefault();
      const p = editing ? enterPick(products, text, highlighted) : null;
      if (p) pick(p);
      else if (editing && text.trim() !== '') {
        setMissed(true);
        e.currentTarget.select();
      }
    } else if (e.key === 'Escape' && editing) {
      e.preventDefault();
      setText(null);
      setMissed(false);
    }
  };

  return (
    <div className={`pur-picker ${className ?? ''}`}>
      <input
        className="app-input"
        role="combobox"
        aria-label={label}
        aria-expanded={offers.length > 0}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-invalid={invalid || missed || undefined}
        aria-activedescendant={highlighted >= 0 ? `${listId}-${highlighted}` : undefined}
        placeholder={placeholder}
        value={editing ? text : (chosen?.name ?? '')}
        data-testid={testId}
        onChange={(e) => {
          setText(e.target.value);
          setHighlighted(-1);
          setMissed(false);
        }}
        onKeyDown={onKey}
        onBlur={() => {
          // A click on an offer lands before the blur (mousedown is held back below).
          setText(null);
          setMissed(false);
        }}
      />
      {offers.length > 0 && (
        <ul className="pur-picker-list" role="listbox" id={listId}>
          {offers.map((p, i) => (
            <li
              key={p.id}
              id={`${listId}-${i}`}
              role="option"
              aria-selected={i === highlighted}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => pick(p)}
            >
              <span>{p.name}</span>
              {p.barcode && <small dir="ltr">{p.barcode}</small>}
            </li>
          ))}
        </ul>
      )}
      {missed && (
        <div className="pur-picker-miss" role="alert">
          {t('purchases.noProductMatch', { text: text?.trim() ?? '' })}
        </div>
      )}
    </div>
  );
}
