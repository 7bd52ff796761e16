// The accounts screen: an account opened with a balance, an internal transfer with its fee preview
// (a slow older preview must not overwrite a newer one), the destination check, the ledger.
import { ADMIN, assert, assertEqual, openApp, screenshot, signIn, toastGone, waitForPath, waitForToast } from './lib.mjs';

async function previewFigures(page) {
  const box = page.getByTestId('fee-preview');
  return {
    line: await box.locator('.acc-preview-line').first().locator('span').first().innerText(),
    fee: await page.getByTestId('preview-fee').innerText(),
    net: await page.getByTestId('preview-net').innerText(),
    total: await page.getByTestId('preview-total').innerText(),
  };
}

async function typeAmount(page, value) {
  await page.fill('#transfer-amount', value);
  await page.press('#transfer-amount', 'Tab');
}

export default async function ({ backend, browser }) {
  await backend.onboard();
  const { tenant_id: tenantId, branch_id: branchId } = await backend.must('get_db_tenant_id');
  const page = await openApp(browser, backend, 1440);
  await waitForPath(page, '/login');
  await signIn(page, ADMIN.username, ADMIN.password);
  await waitForPath(page, '/dashboard');
  await page.goto(`${backend.base}accounts`);
  await page.getByTestId('accounts-table').waitFor();

  // A cash account opened with 1000.00.
  await page.getByRole('button', { name: 'إضافة حساب' }).click();
  await page.fill('#acc-name', 'Savings Box');
  await page.fill('#acc-opening-balance', '1000');
  await page.press('#acc-opening-balance', 'Tab');
  await page.getByRole('dialog').getByRole('button', { name: 'حفظ' }).click();
  await waitForToast(page, 'حفظ');
  await page.locator('tr', { hasText: 'Savings Box' }).waitFor();
  assertEqual(await page.locator('tr', { hasText: 'Savings Box' }).locator('td').nth(2).innerText(), '1000.00', 'balance in the row');
  assertEqual(await page.getByTestId('card-total-cash').locator('strong').innerText(), '1000.00', 'total cash card');

  // Two bank accounts of one provider, the source with an internal fee of 5.00.
  await page.getByRole('button', { name: 'إضافة حساب' }).click();
  await page.fill('#acc-name', 'FIB One');
  await page.selectOption('#acc-type', 'bank');
  await page.selectOption('#acc-bank-provider', 'fib');
  await page.fill('#acc-internal-fee', '5');
  await page.press('#acc-internal-fee', 'Tab');
  await page.fill('#acc-opening-balance', '1000');
  await page.press('#acc-opening-balance', 'Tab');
  await page.getByRole('dialog').getByRole('button', { name: 'حفظ' }).click();
  await page.locator('tr', { hasText: 'FIB One' }).waitFor();
  await backend.must('create_account', {
    tenantId,
    branchId,
    userId: 'user-admin',
    data: { name: 'FIB Two', account_type: 'bank', bank_provider: 'fib', opening_balance: 0 },
  });
  const all = await backend.must('get_all_accounts', { tenantId, branchId });
  const id = (name) => all.find((a) => a.name === name).id;
  await page.reload();
  await page.locator('tr', { hasText: 'FIB Two' }).waitFor();
  await screenshot(page, 'accounts.png');

  // Submitting without touching the destination.
  await page.getByRole('button', { name: 'تحويل' }).first().click();
  await typeAmount(page, '10');
  await page.getByRole('dialog').getByRole('button', { name: 'تحويل' }).click();
  await waitForToast(page, 'اختر حساب الوجهة');
  await page.getByRole('dialog').getByRole('button', { name: 'إلغاء' }).click();

  // The preview of 250 between the two FIB accounts.
  const previews = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/invoke/get_transfer_fee_preview')) previews.push(JSON.parse(r.postData()));
  });
  await page.getByRole('button', { name: 'تحويل' }).first().click();
  await page.selectOption('#transfer-from', id('FIB One'));
  await page.selectOption('#transfer-to', id('FIB Two'));
  await typeAmount(page, '250');
  await page.getByTestId('preview-total').waitFor();
  assertEqual(await previewFigures(page), { line: 'الرسوم (داخلي)', fee: '5.00 ج.س', net: '250.00 ج.س', total: '255.00 ج.س' }, 'internal preview figures');
  assertEqual(previews.at(-1), { tenantId, fromAccountId: id('FIB One'), toAccountId: id('FIB Two'), amount: 25000 }, 'preview request');
  await screenshot(page, 'accounts-transfer.png');

  // A slow preview for 100, overtaken by the one for 300: only the newer figures may show.
  let delayed = false;
  await page.route('**/invoke/get_transfer_fee_preview', async (route) => {
    if (!delayed) {
      delayed = true;
      await new Promise((r) => setTimeout(r, 1500));
    }
    await route.continue();
  });
  const lateAnswer = page.waitForResponse(
    (r) => r.url().endsWith('/invoke/get_transfer_fee_preview') && JSON.parse(r.request().postData() ?? '{}').amount === 10000,
  );
  await typeAmount(page, '100');
  await typeAmount(page, '300');
  await page.waitForFunction(() => document.querySelector('[data-testid=preview-total]')?.textContent?.startsWith('305.00'));
  await lateAnswer;
  // One frame for the late answer to be applied, were it to be.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assertEqual((await previewFigures(page)).net, '300.00 ج.س', 'newer net amount stays after the late answer');
  assertEqual((await previewFigures(page)).total, '305.00 ج.س', 'newer total stays after the late answer');
  await page.unroute('**/invoke/get_transfer_fee_preview');

  // Transfer 250; the source pays 255.
  await typeAmount(page, '250');
  await page.waitForFunction(() => document.querySelector('[data-testid=preview-total]')?.textContent?.startsWith('255.00'));
  await page.getByRole('dialog').getByRole('button', { name: 'تحويل' }).click();
  await waitForToast(page, 'تم التحويل بنجاح');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  const source = page.locator(`tr[data-account-id="${id('FIB One')}"]`);
  await page.waitForFunction(
    (sel) => document.querySelector(sel)?.querySelectorAll('td')[2]?.textContent === '745.00',
    `tr[data-account-id="${id('FIB One')}"]`,
  );

  // The source's ledger: opening balance, the transfer out and its fee.
  await source.click();
  const ledger = page.getByTestId('ledger-table');
  await ledger.waitFor();
  const rows = await ledger.locator('tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].slice(1).map((td) => td.textContent)));
  assertEqual(
    rows,
    [
      ['رصيد افتتاحي', 'رصيد افتتاحي', '1000.00', '', '1000.00'],
      ['تحويل', 'تحويل داخلي', '', '250.00', '750.00'],
      ['رسوم تحويل', 'رسوم تحويل', '', '5.00', '745.00'],
    ],
    'ledger rows',
  );
  assert((await page.getByTestId('ledger').innerText()).includes('FIB One'), 'ledger heading names the account');
  await ledger.scrollIntoViewIfNeeded();
  await screenshot(page, 'accounts-ledger.png');
  await source.click();
  await page.getByTestId('ledger').waitFor({ state: 'detached' });

  // Switched off after its confirmation, an account leaves the list at the reload.
  const savings = page.locator('tr', { hasText: 'Savings Box' });
  await toastGone(page);
  await savings.getByRole('button', { name: 'إيقاف الحساب' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'إيقاف الحساب' }).click();
  await waitForToast(page, 'تم إيقاف الحساب «Savings Box».');
  await savings.waitFor({ state: 'detached' });

  await page.evaluate(() => localStorage.setItem('app_lang', 'en'));
  await page.reload();
  await page.getByTestId('accounts-table').waitFor();
  await source.click();
  await page.getByTestId('ledger-table').waitFor();
  await screenshot(page, 'accounts-en.png');
}
