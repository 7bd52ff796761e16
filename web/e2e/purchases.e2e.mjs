// A purchase from draft to stock: the form refuses a missing supplier and a line without a product
// (marked), saves a draft, the list confirms it with a partial payment of 10.00, the batch appears
// in the warehouse inventory and the detail prints its invoice sheet. Then the list, detail and form
// in both languages at the two window sizes.
import { assert, assertEqual, screenshot, waitForPath, waitForToast, writeSql } from './lib.mjs';
import { FIX } from './fixture.mjs';
import { dismissToasts, gotoPath, prints, setAmount, signedIn, tillBackend } from './posLib.mjs';

const sqlite = (backend, sql) => writeSql(backend.dataDir, sql);

export default async function ({ backend, browser }) {
  const { tenant_id: tenantId, branch_id: branchId } = await tillBackend(backend);
  // Supplier S1, and money in the till's cash account for the partial payment.
  sqlite(
    backend,
    `INSERT INTO suppliers (id, tenant_id, name) VALUES ('e2e-s1', '${tenantId}', 'S1');
     UPDATE accounts SET current_balance = 50000 WHERE id = 'acct-main-cash';`,
  );
  const page = await signedIn(browser, backend);

  await gotoPath(page, backend, '/purchases/new');
  await page.getByTestId('purchase-form').waitFor();
  await page.getByTestId('save-draft').first().click();
  await waitForToast(page, 'اختر المورد');

  await page.locator('#pur-supplier').selectOption({ label: 'S1' });
  // Products come by scan or search: an unknown code says so and stays selected for the next scan;
  // a typed name offers the matches; a scanned barcode and Enter adds its line.
  const scan = page.getByTestId('pur-scan');
  await scan.fill('4000000000000');
  await scan.press('Enter');
  await page.getByRole('alert').filter({ hasText: '4000000000000' }).waitFor();
  assertEqual(await scan.evaluate((e) => [e.selectionStart, e.selectionEnd]), [0, 13], 'the unknown code is selected');
  await scan.fill('ديرو');
  await page.getByRole('option', { name: /ديروماكس 100/ }).waitFor();
  await scan.press('Escape');
  await scan.fill(FIX.barcode);
  await scan.press('Enter');
  const line1 = page.locator('tr[data-row="1"]');
  assertEqual(await line1.getByRole('combobox').inputValue(), 'فيكسيلين 250', 'the scanned product is on line 1');
  assertEqual(await scan.inputValue(), '', 'the scan box is ready for the next');
  await line1.getByLabel('رقم الدفعة').fill('PB-1');
  await line1.getByLabel('تاريخ الانتهاء').fill('2028-06-30');
  const nums = line1.locator('input.pur-in-num');
  await nums.nth(0).fill('4');
  await nums.nth(1).fill('7');
  await nums.nth(2).fill('12.5');
  await nums.nth(2).press('Tab');
  await page.getByTestId('subtotal').filter({ hasText: '28.00' }).waitFor();
  await page.getByTestId('add-line').click();
  await page.getByTestId('save-draft').first().click();
  await waitForToast(page, 'الصف 2: المنتج مطلوب');
  const line2 = page.locator('tr[data-row="2"]');
  assertEqual(await line2.getAttribute('class'), 'pur-bad', 'line 2 is marked');
  assertEqual(await line2.evaluate((e) => getComputedStyle(e).outlineStyle), 'solid', 'and outlined');
  assertEqual(await line1.getAttribute('class'), null, 'line 1 is not');
  await line2.getByRole('button').last().click();
  await page.getByTestId('save-draft').first().click();
  await waitForPath(page, '/purchases');

  const row = page.locator('[data-testid="purchase-invoices"] tr[data-invoice="PUR-00001"]');
  await row.filter({ hasText: 'مسودة' }).filter({ hasText: '28.00' }).waitFor();
  await screenshot(page, 'purchases-list-draft.png');
  await row.hover();
  await row.getByRole('button', { name: 'تأكيد' }).click();
  const dialog = page.getByTestId('confirm-purchase');
  await dialog.locator('#pur-pay-mode').selectOption('partial');
  await setAmount(page, '#pur-partial', '10');
  await screenshot(page, 'purchases-confirm-dialog.png');
  await page.getByTestId('confirm-purchase-go').click();
  await waitForToast(page, 'تم تأكيد الفاتورة بنجاح');
  await row.filter({ hasText: 'مؤكدة' }).filter({ hasText: 'جزئي' }).filter({ hasText: '10.00' }).waitFor();
  const [inv] = await backend.must('get_purchase_invoices', { tenantId, branchId, supplierId: null, status: null, dateFrom: null, dateTo: null });
  assertEqual([inv.amount_paid, inv.payment_status], [1000, 'partial'], 'the invoice holds the partial payment');

  // The received batch sits on the shelf, where sales take from (the confirmation's default).
  await gotoPath(page, backend, '/warehouse');
  await page.locator('[data-tab="inventory"]').click();
  await page.getByTestId('inventory-location').selectOption('loc-shelf');
  await page.locator('[data-testid="inventory-table"] tr[data-batch="PB-1"]').waitFor();

  // The detail shows the confirmed, partly paid invoice and prints its sheet.
  await gotoPath(page, backend, '/purchases');
  await row.hover();
  await row.getByRole('button', { name: 'عرض' }).click();
  await page.getByTestId('purchase-detail').waitFor();
  await page.getByTestId('invoice-status').filter({ hasText: 'مؤكدة' }).waitFor();
  await page.getByTestId('invoice-payment').filter({ hasText: 'جزئي' }).waitFor();
  await dismissToasts(page);
  const before = (await prints(page)).length;
  await page.getByTestId('print-purchase').click();
  await page.waitForFunction((n) => (window.__prints ?? []).length > n, before);
  const sheet = await page.locator('.print-invoice').textContent();
  for (const text of ['PUR-00001', 'S1', 'PB-1', '2028-06-30', 'Fixcillin 250', '28.00']) assert(sheet.includes(text), `the sheet shows ${text}: ${sheet}`);

  // Every screen in both languages at both sizes.
  const detailPath = new URL(page.url()).pathname;
  for (const lang of ['ar', 'en']) {
    await page.evaluate((l) => localStorage.setItem('app_lang', l), lang);
    for (const [w, h] of [
      [1280, 768],
      [1024, 600],
    ]) {
      await page.setViewportSize({ width: w, height: h });
      for (const [name, p, ready] of [
        ['list', '/purchases', 'purchase-invoices'],
        ['detail', detailPath, 'purchase-detail'],
        ['form', '/purchases/new', 'purchase-form'],
      ]) {
        await gotoPath(page, backend, p);
        await page.getByTestId(ready).waitFor();
        if (name === 'form') {
          await page.getByTestId('add-line').click();
          // The lines fit their card: the last column's delete button is inside it.
          const card = await page.getByTestId('draft-lines').evaluate((t) => t.closest('.pur-card').getBoundingClientRect().toJSON());
          const del = await page.locator('tr[data-row="1"] button').last().boundingBox();
          assert(
            del.x >= card.x && del.x + del.width <= card.x + card.width,
            `${lang} ${w}x${h}: the delete button spans ${del.x}..${del.x + del.width}, card ${card.x}..${card.x + card.width}`,
          );
        }
        await screenshot(page, `purchases-${name}-${lang}-${w}x${h}.png`);
      }
    }
  }
  await page.evaluate(() => localStorage.setItem('app_lang', 'ar'));
}
