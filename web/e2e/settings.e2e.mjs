// The settings screen: it opens on users, or on the tab another screen asks for; each pill shows its
// tab; a profile save survives a reload and an oversized logo is never sent; the language switch
// sets the page's direction and survives a reload; units are added and deleted; a manager may open
// the screen but not save a user. Every tab is photographed at two window sizes in both languages.
import { ADMIN, assertEqual, openApp, screenshot, signIn, waitForPath, waitForToast } from './lib.mjs';

const TABS = ['general', 'users', 'branches', 'notifications', 'backup', 'cloud_sync', 'units'];

const pageLang = (page) => page.evaluate(() => [document.documentElement.lang, document.documentElement.dir, localStorage.getItem('app_lang')]);

// Opens the settings screen the way another screen does: with the navigation state {tab}.
async function openWithState(page, tab) {
  await page.evaluate((t) => {
    window.history.replaceState({ usr: { tab: t }, key: 'e2e', idx: 0 }, '', '/settings');
    window.location.reload();
  }, tab);
  await page.locator(`[data-tab-panel=${tab}]`).waitFor();
}

export default async function ({ backend, browser }) {
  await backend.onboard();
  const { tenant_id: tenantId, branch_id: branchId } = await backend.must('get_db_tenant_id');
  const admin = await backend.must('login', { username: ADMIN.username, password: ADMIN.password, tenantId });
  const roles = await backend.must('get_roles', { tenantId });
  await backend.must('create_user', {
    tenantId,
    actorId: admin.user.id,
    data: {
      full_name: 'Manager One',
      username: 'manager1',
      password: 'mgr12345',
      role_id: roles.find((r) => r.name === 'manager').id,
      branch_id: branchId,
      is_active: true,
    },
  });
  await backend.must('clear_auth_session');

  const page = await openApp(browser, backend);
  await waitForPath(page, '/login');
  await signIn(page, ADMIN.username, ADMIN.password);
  await waitForPath(page, '/dashboard');
  const base = backend.base.replace(/\/$/, '');

  // Without a state the screen opens on users; each pill shows its own tab.
  await page.goto(`${base}/settings`);
  await page.locator('[data-tab-panel=users] tr[data-user=manager1]').waitFor();
  assertEqual(await page.locator('.set-pill[aria-selected="true"]').getAttribute('data-tab'), 'users', 'opens on users');
  for (const tab of TABS) {
    await page.click(`.set-pill[data-tab=${tab}]`);
    await page.locator(`[data-tab-panel=${tab}]`).waitFor();
  }
  await openWithState(page, 'general');
  assertEqual(await page.locator('.set-pill[aria-selected="true"]').getAttribute('data-tab'), 'general', 'state {tab: general}');

  // A profile save survives a reload.
  await page.locator('#profile-name').waitFor();
  await page.fill('#profile-name', 'Nile Pharmacy');
  await page.fill('#profile-receipt_footer', 'Thank you\nCome again');
  await page.getByTestId('profile-card').getByRole('button', { name: 'حفظ' }).click();
  await waitForToast(page, 'تم حفظ الإعدادات بنجاح');
  await openWithState(page, 'general');
  await page.locator('#profile-name').waitFor();
  assertEqual(await page.inputValue('#profile-name'), 'Nile Pharmacy', 'name after reload');
  assertEqual(await page.inputValue('#profile-receipt_footer'), 'Thank you\nCome again', 'footer after reload');

  // A logo of 500,001 bytes is refused on the screen: nothing reaches the back end.
  const logoCalls = [];
  page.on('request', (r) => r.url().endsWith('/invoke/save_vavarazi_logo') && logoCalls.push(r));
  await page.getByTestId('logo-picker').setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(500_001) });
  await waitForToast(page, 'حجم الشعار يجب أن لا يتجاوز 500KB');
  assertEqual(logoCalls.length, 0, 'no logo sent');

  // The language switch: English is left to right and stays after a reload; Arabic comes back.
  await page.getByTestId('language-card').getByRole('button', { name: 'English' }).click();
  await page.getByText('Vavarazi Information').waitFor();
  assertEqual(await pageLang(page), ['en', 'ltr', 'en'], 'English');
  await openWithState(page, 'general');
  assertEqual(await pageLang(page), ['en', 'ltr', 'en'], 'English after reload');

  for (const lang of ['en', 'ar']) {
    if (lang === 'ar') {
      await page.click('.set-pill[data-tab=general]');
      await page.getByTestId('language-card').getByRole('button', { name: 'العربية' }).click();
      await page.getByText('معلومات الصيدلية').waitFor();
      assertEqual(await pageLang(page), ['ar', 'rtl', 'ar'], 'Arabic again');
    }
    for (const [w, h] of [
      [1280, 768],
      [1024, 600],
    ]) {
      await page.setViewportSize({ width: w, height: h });
      for (const tab of TABS) {
        await page.click(`.set-pill[data-tab=${tab}]`);
        await page.locator(`[data-tab-panel=${tab}]`).waitFor();
        await screenshot(page, `settings-${tab}-${lang}-${w}x${h}.png`);
      }
    }
  }
  await page.setViewportSize({ width: 1280, height: 900 });

  // Units: "Saved" after adding; deleting needs no confirmation.
  await page.click('.set-pill[data-tab=units]');
  const unitForm = page.getByTestId('unit-form');
  await unitForm.getByPlaceholder('اسم الوحدة', { exact: true }).fill('Sachet');
  await unitForm.getByRole('button', { name: 'إضافة' }).click();
  await waitForToast(page, 'Saved');
  const unitRow = page.locator('tr[data-unit=Sachet]');
  await unitRow.waitFor();
  await unitRow.getByRole('button', { name: 'حذف' }).click();
  await unitRow.waitFor({ state: 'detached' });

  // A manager opens settings but may not save a user.
  await page.evaluate(() => localStorage.removeItem('qev-auth'));
  await page.goto(`${base}/login`);
  await signIn(page, 'manager1', 'mgr12345');
  await waitForPath(page, '/dashboard');
  await page.goto(`${base}/settings`);
  const managerRow = page.locator('tr[data-user=manager1]');
  await managerRow.waitFor();
  await managerRow.getByRole('button', { name: 'تعديل المستخدم' }).click();
  await page.getByTestId('user-form').getByRole('button', { name: 'حفظ' }).click();
  await waitForToast(page, 'لا تملك صلاحية «إدارة المستخدمين»');
  await page.getByTestId('user-form').waitFor();
  await page.setViewportSize({ width: 1024, height: 600 });
  await screenshot(page, 'settings-user-form-ar-1024x600.png');
}
