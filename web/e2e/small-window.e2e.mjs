// The smallest window the program allows (1024 x 600), in Arabic and in English with the sidebar
// open: the last column's buttons of the products, accounts and expenses tables sit inside the
// window and take a click with no sideways scrolling; a toast sits at the bottom centre; a refused
// product name scrolled out of sight comes back into view with the focus; and the bell says so when
// the alerts cannot be loaded instead of showing "all clear".
import { ADMIN, TOKEN, assert, assertEqual, screenshot, signIn, waitForPath } from './lib.mjs';

const WIDTH = 1024;
const HEIGHT = 600;

// The last button of the first row's actions: hovered (the catalogue shows them on hover), inside
// the window and the topmost element at its centre, with the table never scrolled sideways. (The
// screen may scroll down to the row; locator actions are not used, since they would also scroll
// sideways, to a wide row or to a sticky cell's place in the flow.)
async function lastActionReachable(page, testId, label) {
  const table = page.getByTestId(testId);
  await table.waitFor();
  const row = table.locator('tbody tr').first();
  await row.evaluate((r) => {
    const main = r.closest('.app-main');
    const top = r.getBoundingClientRect().top - main.getBoundingClientRect().top;
    if (top > main.clientHeight - 60) main.scrollTop += top - 100;
  });
  const button = row.locator('td.data-table-actions-cell button').last();
  const box = await button.boundingBox();
  assert(box !== null, `${label}: an action button`);
  // The pointer where the button is drawn (a locator's hover would scroll the wide row into view).
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  assert(box.x >= 0 && box.x + box.width <= WIDTH, `${label}: the button spans ${box.x}..${box.x + box.width}, outside 0..${WIDTH}`);
  const onTop = await button.evaluate((b) => {
    const r = b.getBoundingClientRect();
    return b.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
  });
  assert(onTop, `${label}: the button is not covered`);
  const sideways = await table.evaluate((t) => Math.abs(t.closest('.data-table-wrap')?.scrollLeft ?? 0));
  assertEqual(sideways, 0, `${label}: no sideways scrolling`);
}

// A narrow window starts with the sidebar folded (and every page load starts again): open it, the
// harder case for the tables.
async function openSidebar(page, label) {
  await page.locator('.sidebar').waitFor();
  if ((await page.locator('.sidebar.collapsed').count()) > 0) await page.locator('.sidebar-toggle').click();
  assertEqual(await page.locator('.sidebar.collapsed').count(), 0, `${label}: sidebar open`);
}

async function toastCentred(page, label) {
  // Measured in the page the moment the toast is there, its entry movement run to its end: on a
  // loaded machine a separate step after the wait can come after the toast's own timer removed it.
  const measured = await page.waitForFunction(() => {
    const el = document.querySelector('.toast');
    if (!el) return false;
    for (const a of el.getAnimations()) a.finish();
    const box = el.getBoundingClientRect();
    return { centre: box.x + box.width / 2 };
  });
  const { centre } = await measured.jsonValue();
  assert(Math.abs(centre - WIDTH / 2) <= 2, `${label}: toast centre at ${centre}, window centre ${WIDTH / 2}`);
}

export default async function ({ backend, browser }) {
  await backend.onboard();
  const { tenant_id: tenantId, branch_id: branchId } = await backend.must('get_db_tenant_id');
  const context = await browser.newContext({ viewport: { width: WIDTH, height: HEIGHT } });
  const page = await context.newPage();
  await page.goto(`${backend.base}?token=${TOKEN}`);
  await waitForPath(page, '/login');
  await signIn(page, ADMIN.username, ADMIN.password);
  await waitForPath(page, '/dashboard');
  // The back end's session is the page's: rows are made once it is signed in.
  // One row in each table, with texts long enough to push a column wide.
  await backend.must('create_product', {
    tenantId,
    data: {
      trade_name: 'Amoxicillin and clavulanic acid 1 g film-coated tablets, hospital pack',
      active_ingredient: 'Amoxicillin trihydrate, potassium clavulanate',
      barcode: '6221234567890',
      category: 'Antibiotics',
      unit_id: 'unit-box',
      sale_price: 1234567,
      min_sale_price: 0,
      min_stock_level: 5,
    },
  });
  const box = await backend.must('create_account', {
    tenantId,
    branchId,
    userId: 'user-admin',
    data: { name: 'Petty cash of the night shift', account_type: 'cash', opening_balance: 500000 },
  });
  await backend.must('create_expense', {
    tenantId,
    branchId,
    userId: 'user-admin',
    data: {
      description: 'Cleaning of the storeroom shelves and the refrigerator before the inspection visit',
      amount: 1250,
      payment_method: 'cash',
      account_id: box.id,
      expense_date: '2026-12-16',
    },
  });

  for (const lang of ['ar', 'en']) {
    await page.evaluate((l) => localStorage.setItem('app_lang', l), lang);
    await page.goto(`${backend.base}products`);
    assertEqual(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr', `${lang}: direction`);
    await openSidebar(page, lang);
    await lastActionReachable(page, 'products-table', `${lang} products`);
    // Every column in the card: none hides under the sticky actions column.
    const widths = await page.getByTestId('products-table').evaluate((t) => {
      const wrap = t.closest('.data-table-wrap');
      return { table: wrap.scrollWidth, card: wrap.clientWidth };
    });
    assert(widths.table <= widths.card, `${lang}: the products table is ${widths.table} px wide in a ${widths.card} px card`);
    await screenshot(page, `small-products-${lang}.png`);

    // A refused name, with the form scrolled to its end: the name field is back in view with the focus.
    await page.locator('.prod-toolbar button.btn-primary').click();
    const form = page.getByTestId('product-form');
    await form.waitFor();
    await form.locator('.modal-body').evaluate((b) => b.scrollTo(0, b.scrollHeight));
    await form.locator('button[type=submit]').click();
    await page.waitForFunction(() => document.activeElement?.getAttribute('name') === 'trade_name');
    const inView = await form.evaluate((f) => {
      const body = f.querySelector('.modal-body').getBoundingClientRect();
      const field = f.querySelector('input[name=trade_name]').getBoundingClientRect();
      return field.top >= body.top && field.bottom <= body.bottom;
    });
    assert(inView, `${lang}: the refused name field is in view`);
    await screenshot(page, `small-product-form-${lang}.png`);
    await page.keyboard.press('Escape');
    await form.waitFor({ state: 'detached' });

    await page.goto(`${backend.base}accounts`);
    await openSidebar(page, lang);
    await lastActionReachable(page, 'accounts-table', `${lang} accounts`);
    // The transfer refused without a destination: its toast at the bottom centre.
    await page.locator('.screen-actions button').first().click();
    await page.getByRole('dialog').locator('.modal-foot button').last().click();
    await toastCentred(page, `${lang} accounts`);
    await screenshot(page, `small-accounts-${lang}.png`);
    await page.getByRole('dialog').locator('.modal-foot button').first().click();

    await page.goto(`${backend.base}expenses`);
    await openSidebar(page, lang);
    await lastActionReachable(page, 'expenses-table', `${lang} expenses`);
    await screenshot(page, `small-expenses-${lang}.png`);
  }

  // The bell when the alerts command fails: the back end's text, with a way to ask again.
  await page.route('**/invoke/get_system_alerts', (route) =>
    route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('database is locked') }),
  );
  await page.evaluate(() => localStorage.setItem('app_lang', 'ar'));
  await page.goto(`${backend.base}dashboard`);
  await page.locator('.bell-button').click();
  const failure = page.getByTestId('bell-error');
  await failure.waitFor();
  assert((await failure.innerText()).includes('database is locked'), 'the failure text is shown');
  assertEqual(await page.locator('.bell-empty').count(), 0, 'no "all clear" after a failed load');
  await screenshot(page, 'small-bell-failure.png');
  await context.close();
}
