// The receipt's local preferences, its payment lines and the printing routine.
import arabicBold from '@fontsource/ibm-plex-sans-arabic/files/ibm-plex-sans-arabic-arabic-700-normal.woff2?url';
import arabicRegular from '@fontsource/ibm-plex-sans-arabic/files/ibm-plex-sans-arabic-arabic-400-normal.woff2?url';
import latinBold from '@fontsource/ibm-plex-sans-arabic/files/ibm-plex-sans-arabic-latin-700-normal.woff2?url';
import latinRegular from '@fontsource/ibm-plex-sans-arabic/files/ibm-plex-sans-arabic-latin-400-normal.woff2?url';

export const RECEIPT_PREFS_KEY = 'qev-pos-receipt-prefs-v1';

export interface ReceiptPreferences {
  showCustomer: boolean;
  showCashier: boolean;
  showNotes: boolean;
  showPaymentBreakdown: boolean;
  compactMode: boolean;
}

export const DEFAULT_RECEIPT_PREFS: ReceiptPreferences = {
  showCustomer: true,
  showCashier: true,
  showNotes: true,
  showPaymentBreakdown: true,
  compactMode: false,
};

export function parseReceiptPrefs(text: string | null): ReceiptPreferences {
  if (text === null) return { ...DEFAULT_RECEIPT_PREFS };
  try {
    const v: unknown = JSON.parse(text);
    return v !== null && typeof v === 'object' ? { ...DEFAULT_RECEIPT_PREFS, ...(v as Partial<ReceiptPreferences>) } : { ...DEFAULT_RECEIPT_PREFS };
  } catch {
    return { ...DEFAULT_RECEIPT_PREFS };
  }
}

export function readReceiptPrefs(): ReceiptPreferences {
  try {
    return parseReceiptPrefs(window.localStorage.getItem(RECEIPT_PREFS_KEY));
  } catch {
    return { ...DEFAULT_RECEIPT_PREFS };
  }
}

export function writeReceiptPrefs(p: ReceiptPreferences): void {
  try {
    window.localStorage.setItem(RECEIPT_PREFS_KEY, JSON.stringify(p));
  } catch {
    // Storage full or disabled: the preferences last for this screen only.
  }
}

type T = (key: string) => string;

const METHOD_KEYS: Record<string, string> = { cash: 'pos.cash', bank_transfer: 'pos.bankTransfer', credit: 'pos.credit', partial: 'pos.splitPayment' };

export function paymentLabel(method: string, methodName: string | null | undefined, t: T): string {
  if (methodName) return methodName;
  return METHOD_KEYS[method] ? t(METHOD_KEYS[method]) : method;
}

export interface ReceiptPayment {
  payment_method: string;
  payment_method_name?: string | null;
  amount: number;
}

export interface ReceiptFigureLine {
  label: string;
  amount: number;
  negative?: boolean;
  kind: 'subtotal' | 'discount' | 'tax' | 'split' | 'change';
}

export interface ReceiptSale {
  subtotal?: number | null;
  discount?: number | null;
  tax_amount?: number | null;
  change_amount?: number | null;
  items: { subtotal: number }[];
  split_payments?: ReceiptPayment[] | null;
}

// The figure lines around the grand total: discount and tax only when above zero, the split lines
// only with the breakdown on, the change only when some is due.
export function receiptFigures(sale: ReceiptSale, breakdown: boolean, t: T): { before: ReceiptFigureLine[]; after: ReceiptFigureLine[] } {
  const subtotal = sale.subtotal ?? sale.items.reduce((s, i) => s + i.subtotal, 0);
  const before: ReceiptFigureLine[] = [{ kind: 'subtotal', label: t('pos.subtotal'), amount: subtotal }];
  if ((sale.discount ?? 0) > 0) before.push({ kind: 'discount', label: t('pos.discount'), amount: sale.discount ?? 0, negative: true });
  if ((sale.tax_amount ?? 0) > 0) before.push({ kind: 'tax', label: t('pos.tax'), amount: sale.tax_amount ?? 0 });
  const after: ReceiptFigureLine[] = [];
  if (breakdown)
    for (const p of sale.split_payments ?? [])
      after.push({ kind: 'split', label: p.payment_method === 'cash' ? t('pos.cash') : p.payment_method_name || t('pos.bankTransfer'), amount: p.amount });
  if ((sale.change_amount ?? 0) > 0) after.push({ kind: 'change', label: t('pos.change'), amount: sale.change_amount ?? 0 });
  return { before, after };
}

// The screen's own typeface, which every machine running the program has: a monospace family
// would fall to whatever the system offers, and on Linux that draws Arabic wide and wraps names.
const RECEIPT_FONTS: [string, number, string][] = [
  ['Receipt Arabic', 400, arabicRegular],
  ['Receipt Arabic', 700, arabicBold],
  ['Receipt Latin', 400, latinRegular],
  ['Receipt Latin', 700, latinBold],
];

export function receiptFontCss(base: string): string {
  return RECEIPT_FONTS.map(
    ([family, weight, url]) => `@font-face { font-family: '${family}'; font-weight: ${weight}; src: url('${new URL(url, base).href}') format('woff2'); }`,
  ).join('\n');
}

const MM_PER_PX = 25.4 / 96;

// The roll is 80 mm wide and as long as the receipt: CSS has no "auto" page length, so the
// length is the receipt's own, measured once it is laid out (a whole millimetre more, never less
// than a short slip).
export const RECEIPT_WIDTH_MM = 80;

export function receiptPageMm(heightPx: number): number {
  return Math.max(40, Math.ceil(heightPx * MM_PER_PX) + 1);
}

export function receiptPageCss(heightPx: number): string {
  return `@page { size: ${RECEIPT_WIDTH_MM}mm ${receiptPageMm(heightPx)}mm; margin: 0; }`;
}

// The desktop window's print dialog ignores @page, so the window is told the roll size itself
// before the print starts; in a browser there is no one to tell and the print starts at once.
export function withPaperSize(win: Window, heightMm: number, print: () => void): void {
  const handler = win.webkit?.messageHandlers?.printPaper;
  if (!handler) return print();
  // A refused request still prints, on the dialog's own paper.
  void handler.postMessage(JSON.stringify({ widthMm: RECEIPT_WIDTH_MM, heightMm })).then(print, print);
}

// The frame's own stylesheet: the copy prints the same without the page's styles. Borders start
// at no width, so a class that sets a dashed or dotted style draws only the sides given a width.
export const RECEIPT_CSS = `
* { box-sizing: border-box; border: 0 solid; }
html, body { width: 80mm; margin: 0; padding: 0; background: #fff; color: #000; }
body { font-family: 'Receipt Arabic', 'Receipt Latin', sans-serif; font-size: 10px; line-height: 1.4; }
.print-receipt { display: block !important; width: 80mm; padding: 2mm 3mm; }
.hidden { display: none !important; }
img { max-width: 60mm; max-height: 40px; display: block; margin: 0 auto; }
table { width: 100%; border-collapse: collapse; }
td, th { padding: 1px 2px; }
.text-center { text-align: center; } .text-right { text-align: right; } .text-left { text-align: left; }
.font-bold { font-weight: 700; } .font-semibold { font-weight: 600; } .tabular-nums { font-variant-numeric: tabular-nums; }
.text-xs { font-size: 10px; } .text-sm { font-size: 11px; } .text-\\[9px\\] { font-size: 9px; } .text-\\[10px\\] { font-size: 10px; }
.opacity-70 { opacity: 0.7; } .whitespace-pre-line { white-space: pre-line; }
.flex { display: flex; } .justify-between { justify-content: space-between; } .items-center { align-items: center; }
.w-full { width: 100%; } .w-8 { width: 2rem; } .w-14 { width: 3.5rem; } .mx-auto { margin-left: auto; margin-right: auto; }
.my-0\\.5 { margin-top: 0.125rem; margin-bottom: 0.125rem; } .mb-1 { margin-bottom: 0.25rem; } .mt-1 { margin-top: 0.25rem; } .my-2 { margin-top: 0.5rem; margin-bottom: 0.5rem; }
.py-0\\.5 { padding-top: 0.125rem; padding-bottom: 0.125rem; } .p-2 { padding: 0.5rem; }
.border-t { border-top: 1px solid #000; } .border-b { border-bottom: 1px solid #000; }
.border-black { border-color: #000; } .border-dashed { border-style: dashed; } .border-dotted { border-style: dotted; } .border-double { border-top: 3px double #000; }
.border-gray-300 { border-color: #d1d5db; } .bg-white { background: #fff; }
`;

// Prints the first receipt in the page through a hidden frame of its own, or the page itself when
// there is none. The frame's document is built node by node: receipt data never passes through
// an HTML parser.
export function printReceipt(doc: Document = document): void {
  const win = doc.defaultView ?? window;
  const source = doc.querySelector('.print-receipt');
  if (!source) {
    win.print();
    return;
  }
  const frame = doc.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  Object.assign(frame.style, { position: 'fixed', top: '-9999px', left: '0', width: '80mm', height: '1px', border: '0', visibility: 'hidden' });
  doc.body.appendChild(frame);
  const fdoc = frame.contentDocument;
  if (!fdoc) {
    frame.remove();
    return;
  }
  fdoc.open();
  fdoc.write('<!DOCTYPE html><html dir="rtl" lang="ar"><head><meta charset="utf-8"></head><body></body></html>');
  fdoc.close();
  const style = fdoc.createElement('style');
  style.textContent = `${receiptFontCss(doc.baseURI)}\n${RECEIPT_CSS}`;
  fdoc.head.appendChild(style);
  const copy = fdoc.importNode(source, true) as HTMLElement;
  copy.className = 'print-receipt';
  copy.removeAttribute('style');
  fdoc.body.appendChild(copy);
  // Asked for now, so the faces are there by the time the frame prints.
  const fonts = fdoc.fonts as FontFaceSet | undefined;
  for (const face of ['Receipt Arabic', 'Receipt Latin']) void fonts?.load(`10px '${face}'`).catch(() => undefined);
  win.setTimeout(() => {
    const fw = frame.contentWindow;
    if (!fw) {
      frame.remove();
      return;
    }
    const print = () => {
      const height = copy.getBoundingClientRect().height;
      const page = fdoc.createElement('style');
      page.textContent = receiptPageCss(height);
      fdoc.head.appendChild(page);
      withPaperSize(win, receiptPageMm(height), () => printFrame(doc, frame, fw));
    };
    if (!fonts || fonts.status === 'loaded') return print();
    // A face still on its way is waited for, a little: a receipt in the fallback face is still a receipt.
    void Promise.race([fonts.ready, new Promise((r) => win.setTimeout(r, 1500))]).then(print);
  }, 250);
}

// The frame never takes the focus: a key pressed while it prints (the next scan, an Escape)
// belongs to the page, and a removed frame would leave the focus on the body.
function printFrame(doc: Document, frame: HTMLIFrameElement, fw: Window) {
  const win = doc.defaultView ?? window;
  const before = doc.activeElement;
  const remove = () => {
    const lost = doc.activeElement === frame || doc.activeElement === doc.body;
    frame.remove();
    if (lost && before instanceof HTMLElement && before.isConnected) before.focus();
  };
  fw.addEventListener('afterprint', remove, { once: true });
  fw.print();
  win.setTimeout(remove, 5000);
}
