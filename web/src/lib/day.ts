// Days as people read and type them: day/month/year in both languages (the order the receipts and
// cards use), stored as ISO yyyy-mm-dd. A pasted ISO day is read too.

const pad = (n: number) => String(n).padStart(2, '0');

// "2026-12-16…" → "16/12/2026"; anything else is shown as it is.
export function showDay(iso: string | null | undefined): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso ?? '');
  return m ? `${m[3]}/${m[2]}/${m[1]}` : (iso ?? '');
}

function realDay(y: number, mo: number, d: number): string | null {
  if (y < 1000 || mo < 1 || mo > 12 || d < 1) return null;
  const last = new Date(Date.UTC(y, mo, 0)).getUTCDate();
  return d <= last ? `${y}-${pad(mo)}-${pad(d)}` : null;
}

// The typed text as an ISO day: '' for an empty box, null while it is not (yet) a real day.
// Separators may be "/", "-", "." or a space; Arabic-Indic digits count.
export function parseDay(text: string): string | null {
  const s = text.trim().replace(/[٠-٩]/g, (c) => String(c.charCodeAt(0) - 0x0660));
  if (s === '') return '';
  const iso = /^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})$/.exec(s);
  if (iso) return realDay(Number(iso[1]), Number(iso[2]), Number(iso[3]));
  const dmy = /^(\d{1,2})[-/. ](\d{1,2})[-/. ](\d{4})$/.exec(s);
  return dmy ? realDay(Number(dmy[3]), Number(dmy[2]), Number(dmy[1])) : null;
}
