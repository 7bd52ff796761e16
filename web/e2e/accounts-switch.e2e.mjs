// Switching an account off asks first and names its balance, says which account went, and the
// switched-off list brings it back. A pharmacist sees the accounts but is offered none of the
// actions his role may not use, nor a settings link that would only bounce back.
import { ADMIN, assert, assertEqual, openApp, screenshot, signIn, storedAuth, toastGone, waitForPath, waitForToast } from './lib.mjs';

const row = (page, name) => page.getByTestId('accounts-table').locator('tr', { hasText: name });

export default async function ({ backend, browser }) {
  await backend.onboard();
  const { tenant_id: tenantId, branch_id: branchId } = await backend.must('get_db_tenant_id');
  const page = await openApp(browser, backend);
  await waitForPath(page, '/login');
  await signIn(page, ADMIN.username, ADMIN.password);
  await waitForPath(page, '/dashboard');
  const admin = (await storedAuth(page)).user;
  await backend.must('create_account', {
    tenantId,
    branchId,
    userId: admin.id,
    data: { name: 'Savings Box', name_ar: 'صندوق الادخار', account_type: 'cash', opening_balance: 125000 },
  });

  await page.goto(`${backend.base}accounts`);
  await row(page, 'صندوق الادخار').waitFor();
  await row(page, 'صندوق الادخار').getByRole('button', { name: 'إيقاف الحساب' }).click();
  const dialog = page.getByRole('dialog');
  const message = await dialog.locator('.confirm-message').innerText();
  assert(message.includes('صندوق الادخار') && message.includes('1250.00'), `the confirmation names the account and its balance: ${message}`);
  await screenshot(page, 'accounts-switch-off-ar-1280x900.png');
  // Cancelling changes nothing.
  await dialog.getByRole('button', { name: 'إلغاء' }).click();
  assertEqual(await row(page, 'صندوق الادخار').count(), 1, 'still listed after cancelling');

  await row(page, 'صندوق الادخار').getByRole('button', { name: 'إيقاف الحساب' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'إيقاف الحساب' }).click();
  await waitForToast(page, 'تم إيقاف الحساب «صندوق الادخار».');
  await row(page, 'صندوق الادخار').waitFor({ state: 'detached' });
  const stored = (await backend.must('get_all_accounts', { tenantId, branchId })).find((a) => a.name === 'Savings Box');
  assertEqual([stored.is_active, stored.current_balance], [false, 125000], 'switched off with its balance kept');

  // The switched-off list shows it, and switches it back on.
  await page.getByTestId('accounts-view-inactive').click();
  await row(page, 'صندوق الادخار').waitFor();
  await screenshot(page, 'accounts-inactive-ar-1280x900.png');
  await toastGone(page);
  await row(page, 'صندوق الادخار').getByRole('button', { name: 'تشغيل الحساب' }).click();
  await waitForToast(page, 'تم تشغيل الحساب «صندوق الادخار».');
  await row(page, 'صندوق الادخار').waitFor({ state: 'detached' });
  await page.getByTestId('accounts-view-active').click();
  await row(page, 'صندوق الادخار').waitFor();

  // A pharmacist: the list without its actions.
  const roles = await backend.must('get_roles', { tenantId });
  await backend.must('create_user', {
    tenantId,
    actorId: admin.id,
    data: {
      full_name: 'Pharma One',
      username: 'pharma1',
      password: 'pharma12',
      role_id: roles.find((r) => r.name === 'pharmacist').id,
      branch_id: branchId,
      is_active: true,
    },
  });
  await page.getByRole('button', { name: 'تسجيل الخروج' }).click();
  await waitForPath(page, '/login');
  await signIn(page, 'pharma1', 'pharma12');
  await waitForPath(page, '/dashboard');
  await page.goto(`${backend.base}accounts`);
  await row(page, 'صندوق الادخار').waitFor();
  for (const name of ['إضافة حساب', 'تحويل', 'إيقاف الحساب', 'تعديل']) {
    assertEqual(await page.getByRole('button', { name, exact: true }).count(), 0, `no "${name}" for a pharmacist`);
  }
  const items = await page.locator('.sidebar-item').evaluateAll((els) => els.map((e) => e.getAttribute('data-nav')));
  assert(!items.includes('settings'), `no settings link for a pharmacist: ${items}`);
  await screenshot(page, 'accounts-pharmacist-ar-1280x900.png');
  await page.goto(`${backend.base}expenses`);
  await page.getByTestId('expense-count').waitFor();
  assertEqual(await page.getByRole('button', { name: 'إضافة مصروف' }).count(), 0, 'no "add expense" for a pharmacist');

  // The same screen in English at the two window sizes.
  await page.evaluate(() => localStorage.setItem('app_lang', 'en'));
  for (const [width, height] of [
    [1280, 768],
    [1024, 600],
  ]) {
    await page.setViewportSize({ width, height });
    await page.goto(`${backend.base}accounts`);
    await row(page, 'صندوق الادخار').waitFor();
    await screenshot(page, `accounts-pharmacist-en-${width}x${height}.png`);
  }
}
