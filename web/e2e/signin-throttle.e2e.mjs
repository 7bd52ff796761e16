// The sign-in screen shows the back end's own answer: once repeated failures hold a name back, the
// right password reads as "wait", not as wrong credentials; a page opened without the bridge's key
// says so in words.
import { ADMIN, assert, assertEqual, openApp, screenshot, waitForPath } from './lib.mjs';

const WRONG = 'بيانات الدخول غير صحيحة';
const HELD = 'محاولات دخول كثيرة';

export default async function ({ backend, browser }) {
  await backend.onboard();
  const { tenant_id: tenantId } = await backend.must('get_db_tenant_id');
  const page = await openApp(browser, backend);
  await waitForPath(page, '/login');
  const box = page.locator('.login-error');

  await page.fill('#username', ADMIN.username);
  await page.fill('#password', 'wrong-password');
  await page.click('button[type=submit]');
  assertEqual(await box.innerText(), WRONG, 'a wrong password');

  // Failures until the back end holds the name back for long enough that the page's own sign-in
  // surely lands inside the hold on a busy machine (each failure after a hold doubles it), then the
  // right password from the page.
  await page.fill('#password', ADMIN.password);
  let answer = null;
  const heldFor = () => Number((String(answer).match(/(\d+)/) ?? [])[1] ?? 0);
  for (let i = 0; i < 400 && !(String(answer).startsWith(HELD) && heldFor() >= 16); i++) {
    const r = await backend.invoke('login', { username: ADMIN.username, password: 'wrong-password', tenantId });
    answer = r.ok ? 'signed in' : r.error;
    // While held, the next try is refused unchecked; it waits on the program's own answer.
    if (String(answer).startsWith(HELD)) await new Promise((res) => setTimeout(res, 250));
  }
  assert(String(answer).startsWith(HELD) && heldFor() >= 16, `the name is held back: ${answer}`);
  await page.click('button[type=submit]');
  await page.locator('.login-error', { hasText: HELD }).waitFor();
  assert(!(await box.innerText()).includes(WRONG), 'the held-back answer is not "wrong credentials"');
  await screenshot(page, 'signin-held-ar-1280x768.png');

  // A page without the bridge's key: every call is refused, and sign-in says why.
  const context = await browser.newContext({ viewport: { width: 1024, height: 600 } });
  const bare = await context.newPage();
  await bare.goto(backend.base);
  await waitForPath(bare, '/login');
  await bare.fill('#username', ADMIN.username);
  await bare.fill('#password', ADMIN.password);
  await bare.click('button[type=submit]');
  const text = await bare.locator('.login-error').innerText();
  assert(text.includes('مفتاح الوصول'), `a missing key is said in words: ${text}`);
  assert(!text.includes(WRONG) && !text.includes('unauthorized'), `not a credentials text: ${text}`);
  await screenshot(bare, 'signin-no-key-ar-1024x600.png');
  await context.close();
}
