// First run: the wizard instead of the sign-in page, its restore path and its create path.
import { ADMIN, assert, assertEqual, openApp, screenshot, signIn, waitForPath } from './lib.mjs';

const errorBox = (page) => page.locator('.wizard-error').innerText();

export default async function ({ backend, browser }) {
  const page = await openApp(browser, backend);
  await page.getByText('مرحباً بك في KAV Vavarazi').waitFor();
  assert(new URL(page.url()).pathname !== '/login', 'a fresh database shows the wizard, not /login');
  await screenshot(page, 'onboarding.png');

  // Restore path: the box shows exactly what the command answers, and the fields are kept.
  await page.getByText('استعادة صيدلية موجودة').click();
  await page.click('button[type=submit]');
  assertEqual(await errorBox(page), 'رابط الخادم مطلوب', 'blank server address');
  // A scheme the client refuses: the failure text holds no timing.
  const endpoint = 'ftp://127.0.0.1:9';
  await page.fill('#server', endpoint);
  await page.click('button[type=submit]');
  assertEqual(await errorBox(page), 'رمز التزامن مطلوب', 'blank sync token');
  await page.fill('#syncToken', 'token-1');
  await page.click('button[type=submit]');
  await page.locator('.wizard-error').waitFor();
  const direct = await backend.invoke('pull_all_tables', { endpoint, syncToken: 'token-1' });
  assert(!direct.ok, 'the pull fails without an owner server');
  assertEqual(await errorBox(page), direct.error, 'restore failure text');
  assertEqual(await page.inputValue('#server'), endpoint, 'server kept');
  assertEqual(await page.inputValue('#syncToken'), 'token-1', 'token kept');
  await page.getByRole('button', { name: 'رجوع' }).click();

  // Create path, step 1 then the checks of step 2 in order.
  await page.getByText('صيدلية جديدة').click();
  await page.fill('#vavaraziName', 'E2E Pharmacy');
  await page.fill('#branchName', 'Main');
  await page.getByRole('button', { name: 'التالي' }).click();
  await page.getByText('إعداد حساب المدير').waitFor();
  await page.fill('#adminFullName', ADMIN.fullName);
  await page.fill('#username', ADMIN.username);

  const cases = [
    { email: 'owner-example.com', password: 'abcdef', confirm: 'abcdef', expect: 'البريد الإلكتروني غير صحيح' },
    { email: ADMIN.email, password: 'abcdef', confirm: 'abcdef', expect: 'كلمة المرور يجب أن تحتوي على حرف ورقم على الأقل' },
    { email: ADMIN.email, password: 'abc12', confirm: 'abc12', expect: 'كلمة المرور يجب أن تكون 6 أحرف على الأقل' },
    { email: ADMIN.email, password: ADMIN.password, confirm: 'different1', expect: 'كلمتا المرور غير متطابقتين' },
  ];
  for (const c of cases) {
    await page.fill('#email', c.email);
    await page.fill('#password', c.password);
    await page.fill('#confirmPassword', c.confirm);
    await page.getByRole('button', { name: 'حفظ والمتابعة' }).click();
    assertEqual(await errorBox(page), c.expect, `step 2 with ${JSON.stringify(c)}`);
  }
  await page.fill('#confirmPassword', ADMIN.password);
  await page.getByRole('button', { name: 'حفظ والمتابعة' }).click();
  await page.getByText('تم الإعداد بنجاح!').waitFor();

  await page.getByRole('button', { name: 'الذهاب إلى تسجيل الدخول' }).click();
  await waitForPath(page, '/login');
  await signIn(page, ADMIN.username, ADMIN.password);
  await waitForPath(page, '/dashboard');

  await page.reload();
  await page.locator('.app-layout').waitFor();
  assertEqual(await page.locator('.wizard').count(), 0, 'no wizard after a reload');
}
