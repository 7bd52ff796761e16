// The expenses screen: a refused empty amount sends nothing, 12.5 is recorded and shown as 12.50,
// a template of 25.00 prefills the dialog, the template "✕" deletes at once, and an expense is
// deleted after confirming.
import { ADMIN, assert, assertEqual, openApp, screenshot, signIn, waitForPath, waitForToast } from './lib.mjs';

export default async function ({ backend, browser }) {
  await backend.onboard();
  const { tenant_id: tenantId, branch_id: branchId } = await backend.must('get_db_tenant_id');
  const page = await openApp(browser, backend, 1440);
  await waitForPath(page, '/login');
  await signIn(page, ADMIN.username, ADMIN.password);
  await waitForPath(page, '/dashboard');
  // A box with money to pay from (the seeded ones start empty).
  const box = await backend.must('create_account', {
    tenantId,
    branchId,
    userId: 'user-admin',
    data: { name: 'Petty Cash', account_type: 'cash', opening_balance: 500000 },
  });

  const creates = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/invoke/create_expense')) creates.push(JSON.parse(r.postData()));
  });
  await page.goto(`${backend.base}expenses`);
  await page.getByTestId('templates-bar').waitFor();
  await page.getByText('لا توجد نتائج').waitFor();

  // Amount 0: the message under the amount, nothing sent.
  await page.getByRole('button', { name: 'إضافة مصروف' }).click();
  const dialog = page.getByRole('dialog');
  assertEqual(await page.evaluate(() => document.activeElement?.id), 'expense-amount', 'amount has the focus');
  await page.fill('#expense-description', 'Cleaning');
  await dialog.getByRole('button', { name: 'حفظ' }).click();
  await dialog.getByText('هذا الحقل مطلوب').waitFor();
  assertEqual(await dialog.getByText('هذا الحقل مطلوب').count(), 1, 'only the amount is refused');
  assertEqual(creates.length, 0, 'nothing sent for amount 0');
  await screenshot(page, 'expenses-dialog.png');

  // 12.5 from the petty cash.
  await page.fill('#expense-amount', '12.5');
  assertEqual(await dialog.getByText('هذا الحقل مطلوب').count(), 0, 'typing clears the message');
  await page.selectOption('#expense-account', box.id);
  await dialog.getByRole('button', { name: 'حفظ' }).click();
  await waitForToast(page, 'حفظ');
  await dialog.waitFor({ state: 'detached' });
  assertEqual(creates.length, 1, 'one create sent');
  assertEqual(creates[0].data.amount, 1250, 'amount in minor units');
  const row = page.locator('tr', { hasText: 'Cleaning' });
  await row.waitFor();
  assertEqual(await row.locator('td').nth(3).innerText(), '12.50', 'amount in the list');
  for (const card of ['card-total', 'card-today', 'card-month']) {
    assertEqual(await page.getByTestId(card).locator('strong').innerText(), '12.50', `${card} figure`);
  }

  // A later from-date empties the list and the chips, not the three cards.
  await page.fill('input[aria-label="من تاريخ"]', '2999-01-01');
  await page.getByText('لا توجد نتائج').waitFor();
  assertEqual(await page.getByTestId('category-chips').count(), 0, 'no chips for an empty range');
  assertEqual(await page.getByTestId('card-total').locator('strong').innerText(), '12.50', 'cards keep all time');
  await page.fill('input[aria-label="من تاريخ"]', '');
  await row.waitFor();

  // A template of 25.00 without category opens the dialog at 25.
  await page.getByRole('button', { name: '+ قالب جديد' }).click();
  const form = page.getByTestId('template-form');
  await form.getByPlaceholder('اسم القالب', { exact: true }).fill('Water');
  await form.getByPlaceholder('المبلغ').fill('25');
  await form.getByRole('button', { name: 'حفظ' }).click();
  const pill = page.locator('.exp-pill', { hasText: 'Water' });
  await pill.waitFor();
  await screenshot(page, 'expenses.png');
  await pill.locator('.exp-pill-main').click();
  await dialog.waitFor();
  assertEqual(await page.inputValue('#expense-amount'), '25', 'template amount');
  assert((await page.inputValue('#expense-category')) !== '', 'first category preselected');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });

  // The "✕" deletes without asking.
  await pill.hover();
  await pill.locator('.exp-pill-remove').click();
  await pill.waitFor({ state: 'detached' });
  assertEqual(await page.getByRole('dialog').count(), 0, 'no confirmation for a template');
  assertEqual((await backend.must('get_expense_templates', { tenantId })).length, 0, 'template gone');

  // Deleting the expense after confirming; the money goes back.
  await row.hover();
  await row.getByRole('button', { name: 'حذف' }).click();
  const confirm = page.getByRole('dialog');
  await confirm.getByText('هل أنت متأكد من حذف هذا المصروف؟').waitFor();
  await confirm.getByRole('button', { name: 'حذف' }).click();
  await waitForToast(page, 'حذف');
  await row.waitFor({ state: 'detached' });
  await page.getByText('لا توجد نتائج').waitFor();
  const accounts = await backend.must('get_accounts', { tenantId, branchId });
  assertEqual(accounts.find((a) => a.id === box.id).current_balance, 500000, 'balance restored');

  await page.evaluate(() => localStorage.setItem('app_lang', 'en'));
  await page.reload();
  await page.getByTestId('templates-bar').waitFor();
  await page.getByRole('button', { name: 'Add Expense' }).click();
  await page.getByRole('dialog').waitFor();
  await screenshot(page, 'expenses-en.png');
}
