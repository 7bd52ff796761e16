// Shared steps of the till scenarios: a fixture back end, a signed-in page whose print calls are
// recorded in every frame, and small waits.
import { ADMIN, openApp, signIn, waitForPath } from './lib.mjs';
import { fixtureBackend } from './fixture.mjs';

// Every frame's print is replaced by a recorder; a receipt frame records the text it would print.
const PRINT_STUB = `
(() => {
  const top = window;
  top.__prints = [];
  const record = (w, frame) => () => {
    const body = w.document.body;
    top.__prints.push({
      frame,
      text: body ? body.innerText : '',
      receipt: !!w.document.querySelector('.print-receipt'),
      notes: Array.from(w.document.querySelectorAll('b')).length,
      html: w.document.documentElement.outerHTML,
      fonts: Array.from(w.document.fonts ?? []).filter((f) => f.status === 'loaded').map((f) => f.family),
    });
  };
  top.print = record(top, false);
  const desc = Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype, 'contentWindow');
  Object.defineProperty(HTMLIFrameElement.prototype, 'contentWindow', {
    configurable: true,
    get() {
      const w = desc.get.call(this);
      if (w && !w.__stubbed) {
        try { w.print = record(w, true); w.__stubbed = true; } catch {}
      }
      return w;
    },
  });
})();
`;

export async function tillBackend(backend, options) {
  return fixtureBackend(backend, options);
}

export async function signedIn(browser, backend, { username = ADMIN.username, password = ADMIN.password, width = 1280, lang } = {}) {
  const page = await openApp(browser, backend, width);
  await page.context().addInitScript(PRINT_STUB);
  if (lang) await page.evaluate((l) => localStorage.setItem('app_lang', l), lang);
  await page.reload();
  await waitForPath(page, '/login');
  await signIn(page, username, password);
  await waitForPath(page, '/dashboard');
  return page;
}

export async function gotoPath(page, backend, p) {
  await page.goto(backend.base.replace(/\/$/, '') + p);
}

export const prints = (page) => page.evaluate(() => window.__prints ?? []);

export async function openSession(page, amount = '100') {
  await page.getByTestId('pos-open-session').click();
  await page.fill('#open-session-amount', amount);
  await page.press('#open-session-amount', 'Tab');
  await page.getByTestId('open-session-confirm').click();
  await page.getByTestId('pos-search').waitFor();
}

// Types into the search field and waits for the back end's answer to that text.
export async function searchFor(page, text) {
  const answered = page.waitForResponse((r) => r.url().endsWith('/invoke/search_products_pos') && JSON.parse(r.request().postData() ?? '{}').query === text);
  await page.getByTestId('pos-search').fill(text);
  await answered;
}

export async function addByName(page, text) {
  await searchFor(page, text);
  await page.getByTestId('pos-result').first().click();
}

export async function setAmount(page, selector, value) {
  await page.fill(selector, value);
  await page.press(selector, 'Tab');
}

export const toastText = (page) => page.locator('.toast').last().innerText();

export async function expectToast(page, text) {
  await page.locator('.toast', { hasText: text }).first().waitFor();
}

export async function dismissToasts(page) {
  await page
    .locator('.toast')
    .waitFor({ state: 'detached' })
    .catch(() => undefined);
}
