// The dashboard and the reports: a fresh pharmacy gets the getting-started list; with sales of
// yesterday and today the figures, bars and sparkline show; the sales report changes its columns
// with the grouping and refuses a cleared date; the tax export is named by its period, starts with
// a byte-order mark and follows the language; a cashier sees the dashboard but not the reports.
import { readFileSync } from 'node:fs';

import { ADMIN, assert, assertEqual, openApp, screenshot, signIn, waitForPath, waitForToast, writeSql } from './lib.mjs';

function sqlite(backend, sql) {
  writeSql(backend.dataDir, sql);
}

export default async function ({ backend, browser }) {
  await backend.onboard();
  const { tenant_id: tenantId, branch_id: branchId } = await backend.must('get_db_tenant_id');
  const page = await openApp(browser, backend, 1440);
  await waitForPath(page, '/login');
  await signIn(page, ADMIN.username, ADMIN.password);
  await waitForPath(page, '/dashboard');
  await page.getByTestId('checklist').getByText('البدء').waitFor();
  await page.getByRole('button', { name: 'أضف أول مورد' }).click();
  await waitForPath(page, '/purchases');

  // Sales as the till leaves them: yesterday 400, today 1000 (with a taxed one), times relative to now.
  const sale = (id, total, tax, when) =>
    `INSERT INTO sales (id, tenant_id, branch_id, sale_number, cashier_id, subtotal, tax_amount, total, payment_method, created_at)` +
    ` SELECT '${id}', '${tenantId}', '${branchId}', 'SAL-${id}', id, ${total - tax}, ${tax}, ${total}, 'cash', strftime('%Y-%m-%dT%H:%M:%fZ', ${when})` +
    ` FROM users WHERE tenant_id = '${tenantId}' AND deleted_at IS NULL LIMIT 1;`;
  sqlite(
    backend,
    sale('e2e-y', 400, 0, "DATE('now', 'localtime', '-1 day') || ' 12:00:00', 'utc'") +
      sale('e2e-t1', 600, 60, "'now', '-1 minutes'") +
      sale('e2e-t2', 400, 0, "'now', '-2 minutes'") +
      `INSERT INTO products (id, tenant_id, trade_name) VALUES ('e2e-p', '${tenantId}', 'Amoxil');` +
      `INSERT INTO storage_locations (id, tenant_id, branch_id, name) VALUES ('e2e-l', '${tenantId}', '${branchId}', 'Shelf');` +
      `INSERT INTO batches (id, tenant_id, product_id, location_id, quantity_received, quantity_current, unit_cost) VALUES ('e2e-b', '${tenantId}', 'e2e-p', 'e2e-l', 5, 5, 300);` +
      `INSERT INTO sale_items (id, tenant_id, sale_id, product_id, batch_id, quantity, unit_price, unit_cost, subtotal) VALUES ('e2e-i', '${tenantId}', 'e2e-t1', 'e2e-p', 'e2e-b', 1, 600, 300, 600);`,
  );

  await page.goto(`${backend.base}dashboard`);
  await page.getByTestId('card-today').waitFor();
  assertEqual(await page.getByTestId('checklist').count(), 0, 'no checklist once sales exist');
  assertEqual(await page.getByTestId('card-today').locator('strong').innerText(), '10.00 ج.س', "today's total");
  assert((await page.getByTestId('change').innerText()).startsWith('▲ 150.0%'), 'change against yesterday');
  assertEqual(await page.getByTestId('sales-bars').locator('.dash-bar-col').count(), 7, 'seven bars');
  const points = await page.getByTestId('sparkline').locator('polyline').getAttribute('points');
  assertEqual(points.split(' ').length, 7, 'seven sparkline points');
  await screenshot(page, 'dashboard.png');

  // Sales report: by day, then by product; a cleared from-date is refused by the back end.
  await page.goto(`${backend.base}reports`);
  await page.getByTestId('sales-rows').waitFor();
  assertEqual(await page.getByTestId('sales-rows').locator('th').allInnerTexts(), ['التاريخ', 'العدد', 'الإيراد', 'الربح'], 'daily columns');
  await page.getByTestId('group-by').selectOption('product');
  await page.getByTestId('sales-rows').locator('th', { hasText: 'الكمية' }).waitFor();
  assertEqual(await page.getByTestId('sales-rows').locator('th').allInnerTexts(), ['المنتج', 'الكمية', 'الإيراد', 'الربح'], 'product columns');
  await screenshot(page, 'reports-sales.png');
  await page.getByTestId('date-from').fill('');
  await waitForToast(page, 'يجب تحديد الفترة الزمنية');

  for (const tab of ['inventory', 'expiry', 'profitLoss', 'supplierAging', 'customerCredit', 'balanceSheet']) {
    await page.locator(`[data-tab="${tab}"]`).click();
    await page.locator(`[data-testid="tab-${tab}"], [data-testid="report-empty"]`).first().waitFor();
    await screenshot(page, `reports-${tab}.png`);
  }

  // Tax export in Arabic, then in English: named by the period, a byte-order mark, titles of the language.
  await page.locator('[data-tab="taxReport"]').click();
  await page.getByTestId('tax-export').waitFor();
  // The boxes show day/month/year; the file keeps its ISO name.
  const iso = (shown) => shown.split('/').reverse().join('-');
  const from = iso(await page.getByTestId('date-from').inputValue());
  const to = iso(await page.getByTestId('date-to').inputValue());
  const download = async () => {
    const [file] = await Promise.all([page.waitForEvent('download'), page.getByTestId('tax-export').click()]);
    assertEqual(file.suggestedFilename(), `tax-report-${from}-${to}.csv`, 'export name');
    return readFileSync(await file.path(), 'utf8');
  };
  const arabic = await download();
  assert(arabic.startsWith('\uFEFFرقم الفاتورة,نوع الفاتورة'), `Arabic header: ${arabic.slice(0, 40)}`);
  await screenshot(page, 'reports-taxReport.png');
  await page.evaluate(() => localStorage.setItem('app_lang', 'en'));
  await page.reload();
  await page.locator('[data-tab="taxReport"]').click();
  await page.getByTestId('tax-export').waitFor();
  const english = await download();
  assert(english.startsWith('\uFEFFInvoice No.,Invoice Type'), `English header: ${english.slice(0, 40)}`);
  await page.evaluate(() => localStorage.setItem('app_lang', 'ar'));

  // A cashier: the dashboard's figures, but the reports send him to the till.
  const admin = await backend.must('login', { username: ADMIN.username, password: ADMIN.password, tenantId });
  const roles = await backend.must('get_roles', { tenantId });
  await backend.must('create_user', {
    tenantId,
    actorId: admin.user.id,
    data: {
      full_name: 'Cashier One',
      username: 'cashier1',
      password: 'cash1234',
      role_id: roles.find((r) => r.name === 'cashier').id,
      branch_id: branchId,
      is_active: true,
    },
  });
  await backend.must('clear_auth_session');
  const till = await openApp(browser, backend, 1440);
  await waitForPath(till, '/login');
  await signIn(till, 'cashier1', 'cash1234');
  await waitForPath(till, '/dashboard');
  assertEqual(await till.getByTestId('card-today').locator('strong').innerText(), '10.00 ج.س', "the cashier sees today's total");
  await till.goto(`${backend.base}reports`);
  await waitForPath(till, '/pos');
}
