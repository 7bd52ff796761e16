// The browser's own form checks speak the browser's language ("Please fill out this field.")
// whatever the interface language is. One listener for the whole page gives them the
// interface's own texts instead, and a field is valid again as soon as it is edited.
import { i18n } from './i18n';

type Control = HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement;

function isControl(el: EventTarget | null): el is Control {
  return el instanceof HTMLInputElement || el instanceof HTMLSelectElement || el instanceof HTMLTextAreaElement;
}

// The key of the interface's text for a failed check, or null to keep the browser's (a range or
// step check names the limit, which a fixed text could not).
export function validityTextKey(v: ValidityState, type: string): string | null {
  if (v.valueMissing) return 'common.required';
  if (v.typeMismatch) return type === 'email' ? 'common.invalidEmail' : 'common.invalidValue';
  if (v.patternMismatch || v.badInput) return 'common.invalidValue';
  return null;
}

export function installFormTexts(doc: Document = document): () => void {
  const onInvalid = (e: Event) => {
    const el = e.target;
    if (!isControl(el)) return;
    el.setCustomValidity('');
    const key = validityTextKey(el.validity, el.type);
    if (key) el.setCustomValidity(i18n.t(key));
  };
  const onEdit = (e: Event) => {
    if (isControl(e.target)) e.target.setCustomValidity('');
  };
  // invalid does not bubble: caught on its way down.
  doc.addEventListener('invalid', onInvalid, true);
  doc.addEventListener('input', onEdit, true);
  doc.addEventListener('change', onEdit, true);
  return () => {
    doc.removeEventListener('invalid', onInvalid, true);
    doc.removeEventListener('input', onEdit, true);
    doc.removeEventListener('change', onEdit, true);
  };
}
