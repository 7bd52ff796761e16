// The till as a cashier with a barcode scanner uses it: three customers in a row with nothing
// between them but the payment, at the smallest window in Arabic and at the default one in
// English. After each sale the cart is empty and the next scan lands, the figures the cashier
// needs stay in the window with a full cart, an unknown code and one with no stock say so beside
// the field, and the receipt prints on an 80 mm page in the bundled typeface.
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { FIX, writeFixture } from './fixture.mjs';
import { assert, assertEqual, screenshot, SCREENSHOT_DIR, waitUntil, writeSql } from './lib.mjs';
import { gotoPath, prints, signedIn } from './posLib.mjs';

const filler = (i) => `7${String(i).padStart(12, '0')}`;
const EMPTY = '6227777000033';
const UNKNOWN = '4006381333931';
const SALES = [
  [filler(1), filler(2), FIX.barcode],
  [filler(3), FIX.barcode, filler(3)],
  [filler(4), filler(5), filler(6)],
];

// The scanner's own pace between two codes; each code is typed as fast as the keyboard goes.
const SCANNER_GAP_MS = 50;
async function scan(page, codes) {
  for (const code of codes) {
    await page.keyboard.type(code);
    await page.keyboard.press('Enter');
    await new Promise((r) => setTimeout(r, SCANNER_GAP_MS));
  }
}

async function backendWithStock(backend) {
  await backend.onboard();
  const scope = await backend.must('get_db_tenant_id');
  await backend.stop();
  writeFixture(backend.dataDir, scope.tenant_id, { fillers: 8 });
  // A product on the catalogue with no batch at all.
  const t = scope.tenant_id.replaceAll("'", "''");
  writeSql(
    backend.dataDir,
    `INSERT INTO products (id, tenant_id, barcode, trade_name, trade_name_ar, generic_name, sale_price, min_sale_price) VALUES ('prod-fx-empty', '${t}', '${EMPTY}', 'Emptyol 5', 'إمبتيول 5', 'fixture', 500, 0);`,
  );
  await backend.restart();
  return scope;
}

// The clear button, after which the field is ready for the next scan.
async function clearCart(page) {
  await page.locator('.pos-strip button').click();
  await page.getByTestId('pos-cart-empty').waitFor();
  await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'pos-search');
}

const focusedSearch = (page) =>
  page.evaluate(() => document.activeElement?.getAttribute('data-testid') === 'pos-search' && document.activeElement.value === '');

// Each figure inside the window and not covered, and the screen itself not scrolled.
async function inView(page, label) {
  const { width, height } = page.viewportSize();
  for (const sel of [
    '[data-testid=pos-search]',
    '[data-testid=pos-total]',
    '[data-testid=pay-cash]',
    '#pos-amount-paid',
    '[data-testid=pos-quick]',
    '[data-testid=pos-complete]',
  ]) {
    const spot = await page
      .locator(sel)
      .first()
      .evaluate((el) => {
        const r = el.getBoundingClientRect();
        return {
          top: r.top,
          bottom: r.bottom,
          left: r.left,
          right: r.right,
          onTop: el.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)),
        };
      });
    assert(
      spot.top >= 0 && spot.bottom <= height && spot.left >= 0 && spot.right <= width,
      `${label}: ${sel} at ${JSON.stringify(spot)} is outside ${width}x${height}`,
    );
    assert(spot.onTop, `${label}: ${sel} is covered`);
  }
  const main = await page.locator('.app-main').evaluate((m) => ({ top: m.scrollTop, overflow: m.scrollHeight - m.clientHeight }));
  assertEqual(main.top, 0, `${label}: the screen is at its top`);
  assert(main.overflow <= 1, `${label}: the screen does not scroll (${main.overflow} px more)`);
}

async function sellThree(page, backend, { tenantId, sessionId, lang, size }) {
  const label = `${lang} ${size}`;
  const before = (await backend.must('get_session_sales', { tenantId, sessionId })).length;
  for (const [n, codes] of SALES.entries()) {
    await scan(page, codes);
    const lines = new Set(codes).size;
    await waitUntil(async () => (await page.getByTestId('pos-line').count()) === lines, `${label} sale ${n + 1}: ${lines} lines`);
    await inView(page, `${label} sale ${n + 1}`);
    if (n === 0) await screenshot(page, `pos-scanned-${lang}-${size}.png`);
    // The payment: the exact amount, then F12.
    await page.getByTestId('pos-quick').first().click();
    await page.keyboard.press('F12');
    await waitUntil(async () => (await backend.must('get_session_sales', { tenantId, sessionId })).length === before + n + 1, `${label} sale ${n + 1} stored`);
    await page.getByTestId('pos-cart-empty').waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'pos-search');
    assert(await focusedSearch(page), `${label} sale ${n + 1}: the search field has the focus and is empty`);
    const stored = (await backend.must('get_session_sales', { tenantId, sessionId })).at(-1);
    const detail = await backend.must('get_sale_detail', { tenantId, saleId: stored.id });
    assertEqual(
      detail.items.reduce((a, i) => a + i.quantity, 0),
      codes.length,
      `${label} sale ${n + 1}: every scan is a unit sold`,
    );
  }
}

async function fullCart(page, label, lang, size) {
  await scan(page, [1, 2, 3, 4, 5, 6, 7, 8].map(filler));
  await waitUntil(async () => (await page.getByTestId('pos-line').count()) === 8, `${label}: eight lines`);
  await inView(page, `${label} eight lines`);
  // Where eight lines do not fit, the cart scrolls in its own pane, not the screen.
  const pane = await page.locator('.pos-cart-scroll').evaluate((el) => ({ scrolls: el.scrollHeight > el.clientHeight, room: el.clientHeight }));
  if (size === '1024x600') assert(pane.scrolls, `${label}: the cart scrolls in its own pane (${pane.room} px)`);
  await screenshot(page, `pos-eight-${lang}-${size}.png`);
  await clearCart(page);
}

// The receipt of the last sale as its frame printed it, laid out again on a page of the program's
// own origin (so its typeface loads as it did in the frame) and printed to PDF.
async function receiptPdf(browser, page, backend, { tenantId, sessionId }, name) {
  const last = (await backend.must('get_session_sales', { tenantId, sessionId })).at(-1);
  await waitUntil(
    async () => (await prints(page)).some((p) => p.frame && p.receipt && p.text.includes(last.sale_number)),
    `the receipt of ${last.sale_number}`,
  );
  const receipt = (await prints(page)).filter((p) => p.frame && p.receipt).at(-1);
  assert(receipt.fonts.includes('Receipt Arabic'), `the receipt's Arabic face was loaded when it printed: ${receipt.fonts}`);
  const sheet = await browser.newPage();
  await sheet.goto(`${backend.base}font-check.html`);
  await sheet.setContent(`<!DOCTYPE html>${receipt.html}`, { waitUntil: 'load' });
  await sheet.evaluate(() => document.fonts.ready);
  const file = path.join(SCREENSHOT_DIR, name);
  await sheet.pdf({ path: file, preferCSSPageSize: true, printBackground: true });
  await sheet.close();
  // One page 80 mm (226.77 pt) wide: the page size the receipt asks for is a valid one.
  const boxes = [...readFileSync(file, 'latin1').matchAll(/\/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\]/g)];
  assertEqual(boxes.length, 1, `${name}: one page`);
  assert(Math.abs(Number(boxes[0][1]) - 226.77) < 1, `${name}: the page is ${boxes[0][1]} pt wide`);
  writeFileSync(`${file}.html`, receipt.html);
}

const money = (minor) => (minor / 100).toFixed(2);

// A void from the history: the session panel, the card and the summary follow at once, the
// summary's lines add up to the session's total, and closing the panel gives the focus back.
async function voidLast(page, backend, { tenantId, branchId, sessionId }) {
  const last = (await backend.must('get_session_sales', { tenantId, sessionId })).at(-1);
  await page.getByRole('button', { name: 'History', exact: true }).click();
  await page.getByTestId('history-card').first().locator('.pos-history-head').click();
  await page.getByTestId('history-sale').filter({ hasText: last.sale_number }).getByTestId('history-void').click();
  await page.getByTestId('void-confirm').click();
  await page.getByTestId('history-sale').filter({ hasText: last.sale_number }).waitFor({ state: 'detached' });
  const row = (await backend.must('get_session_history', { tenantId, branchId })).find((r) => r.id === sessionId);
  await page
    .getByTestId('pos-session-figures')
    .filter({ hasText: `${row.sales_count} | ${money(row.total_sales)}` })
    .waitFor();
  await page
    .getByTestId('history-gross')
    .filter({ hasText: money(row.total_sales + row.total_returns) })
    .waitFor();
  await page
    .getByTestId('history-summary-net')
    .filter({ hasText: money(row.total_sales) })
    .waitFor();
  await screenshot(page, 'pos-history-after-void-en-1280x768.png');
  await page.keyboard.press('Escape');
  await page.getByTestId('session-history').waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'pos-search');
}

export default async function ({ backend, browser }) {
  const { tenant_id: tenantId, branch_id: branchId } = await backendWithStock(backend);

  // 1024 x 600 in Arabic: the session opens with Enter, and the search field is ready for a scan.
  const ar = await signedIn(browser, backend, { width: 1024, lang: 'ar' });
  await ar.setViewportSize({ width: 1024, height: 600 });
  await gotoPath(ar, backend, '/pos');
  await ar.getByTestId('pos-open-session').click();
  await ar.fill('#open-session-amount', '130.50');
  // The keypad follows the typed amount once the field's change has rendered.
  const display = ar.getByTestId('open-session').locator('.numpad-display');
  await waitUntil(async () => (await display.innerText()) === '130.50', 'the keypad shows the typed amount');
  await ar.press('#open-session-amount', 'Enter');
  await ar.getByTestId('pos-search').waitFor();
  await ar.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'pos-search');
  const session = (await backend.must('get_session_history', { tenantId, branchId }))[0];
  assertEqual(session.opening_cash, 13050, 'opened with the typed amount');
  await sellThree(ar, backend, { tenantId, sessionId: session.id, lang: 'ar', size: '1024x600' });
  await receiptPdf(browser, ar, backend, { tenantId, sessionId: session.id }, 'receipt-ar.pdf');

  // An unknown code, then one with no stock: each says so beside the field, which holds the code
  // selected, so the next scan replaces it; the good scan after them lands alone.
  const notice = ar.getByTestId('pos-scan-notice');
  await scan(ar, [UNKNOWN]);
  await notice.filter({ hasText: `لا يوجد منتج بالباركود ${UNKNOWN}` }).waitFor();
  const selected = await ar.getByTestId('pos-search').evaluate((el) => [el.value, el.selectionStart, el.selectionEnd, el === document.activeElement]);
  assertEqual(selected, [UNKNOWN, 0, UNKNOWN.length, true], 'the unknown code is selected in the field');
  await screenshot(ar, 'pos-unknown-ar-1024x600.png');
  await scan(ar, [EMPTY]);
  await notice.filter({ hasText: 'Emptyol 5: لا يوجد مخزون للبيع' }).waitFor();
  assertEqual(await ar.getByTestId('pos-search').inputValue(), EMPTY, 'the no-stock code replaced the unknown one');
  await scan(ar, [filler(7)]);
  await ar.getByTestId('pos-line').waitFor();
  await notice.waitFor({ state: 'detached' });
  assertEqual(await ar.getByTestId('pos-line').count(), 1, 'only the good scan is in the cart');
  await clearCart(ar);
  await fullCart(ar, 'ar 1024x600', 'ar', '1024x600');
  await ar.context().close();

  // 1280 x 768 in English, on the same open session.
  const en = await signedIn(browser, backend, { width: 1280, lang: 'en' });
  await en.setViewportSize({ width: 1280, height: 768 });
  await gotoPath(en, backend, '/pos');
  await en.getByTestId('pos-search').waitFor();
  await en.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'pos-search');
  await sellThree(en, backend, { tenantId, sessionId: session.id, lang: 'en', size: '1280x768' });
  await voidLast(en, backend, { tenantId, branchId, sessionId: session.id });
  await scan(en, [UNKNOWN]);
  await en
    .getByTestId('pos-scan-notice')
    .filter({ hasText: `No product has the barcode ${UNKNOWN}` })
    .waitFor();
  await fullCart(en, 'en 1280x768', 'en', '1280x768');
  await receiptPdf(browser, en, backend, { tenantId, sessionId: session.id }, 'receipt-en.pdf');
  await en.context().close();

  // The other two pairings of size and language: three scanned lines, then eight, all in view.
  for (const [lang, width, height] of [
    ['ar', 1280, 768],
    ['en', 1024, 600],
  ]) {
    const size = `${width}x${height}`;
    const page = await signedIn(browser, backend, { width, lang });
    await page.setViewportSize({ width, height });
    await gotoPath(page, backend, '/pos');
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'pos-search');
    await scan(page, SALES[0]);
    await waitUntil(async () => (await page.getByTestId('pos-line').count()) === 3, `${lang} ${size}: three lines`);
    await inView(page, `${lang} ${size}`);
    await screenshot(page, `pos-scanned-${lang}-${size}.png`);
    await clearCart(page);
    await fullCart(page, `${lang} ${size}`, lang, size);
    await page.context().close();
  }
}
