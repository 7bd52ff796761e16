// The receipt a printer gets from Chromium: the till's receipt of a fixed sale is printed through
// its own frame, and that frame's document, printed to PDF at its own @page size, is one page 80 mm
// wide and as long as the slip (the PDF is kept with the screenshots, for a person to look at).
import { writeFileSync } from 'node:fs';
import path from 'node:path';

import { SCREENSHOT_DIR, TOKEN, assert, assertEqual } from './lib.mjs';

const PT_PER_MM = 72 / 25.4;

export default async function receiptPdf({ backend, browser }) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 768 } });
  // The print frame hands its finished document out instead of opening a dialog.
  let hand;
  const printed = new Promise((resolve) => (hand = resolve));
  await context.exposeFunction('receiptPrinted', (html) => hand(html));
  await context.addInitScript(() => {
    if (window === window.top) return;
    window.print = () => {
      void window.top.receiptPrinted(document.documentElement.outerHTML);
      window.dispatchEvent(new Event('afterprint'));
    };
  });
  const page = await context.newPage();
  await page.goto(`${backend.base}print-check.html?token=${TOKEN}`);
  const html = await printed;
  assert(/@page \{ size: 80mm \d+mm; margin: 0; \}/.test(html), 'the frame states its page size');

  // On the program's origin, as the frame was: fonts are fetched same-origin.
  const sheet = await context.newPage();
  await sheet.goto(`${backend.base}print-check.html?noprint&token=${TOKEN}`);
  await sheet.setContent(html, { waitUntil: 'load' });
  const faces = await sheet.evaluate(async () => {
    await Promise.all(['Receipt Arabic', 'Receipt Latin'].map((f) => document.fonts.load(`10px '${f}'`, 'صيدلية a')));
    return [...document.fonts].filter((f) => f.status === 'loaded').length;
  });
  assert(faces >= 2, `the receipt's faces are loaded (${faces})`);
  const pdf = await sheet.pdf({ preferCSSPageSize: true, printBackground: true });
  const file = path.join(SCREENSHOT_DIR, 'receipt-chromium.pdf');
  writeFileSync(file, pdf);

  const text = pdf.toString('latin1');
  const pages = text.match(/\/Type\s*\/Page[^s]/g) ?? [];
  assertEqual(pages.length, 1, 'pages in the receipt PDF');
  const box = /\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/.exec(text);
  assert(box, 'a media box');
  const [w, h] = [Number(box[1]) / PT_PER_MM, Number(box[2]) / PT_PER_MM];
  assert(Math.abs(w - 80) < 1, `the page is ${w.toFixed(1)} mm wide, not 80`);
  assert(h > 60 && h < 300, `the page is ${h.toFixed(1)} mm long`);
  assert(/IBMPlexSansArabic/.test(text), 'the receipt is drawn in the bundled face');
  await context.close();
}
