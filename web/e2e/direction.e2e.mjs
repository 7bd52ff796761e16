// The stored language picks the page's language and direction before the first paint.
import { ADMIN, assertEqual, openApp, signIn, waitForPath } from './lib.mjs';

const pageLang = (page) => page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]);

export default async function ({ backend, browser }) {
  await backend.onboard();
  const page = await openApp(browser, backend);
  await waitForPath(page, '/login');
  await signIn(page, ADMIN.username, ADMIN.password);
  await waitForPath(page, '/dashboard');

  await page.evaluate(() => localStorage.setItem('app_lang', 'en'));
  await page.reload();
  await page.locator('.sidebar-item[data-nav=dashboard]').waitFor();
  assertEqual(await pageLang(page), ['en', 'ltr'], 'English');
  await page.locator('.sidebar-item[data-nav=dashboard]').hover();
  const label = await page.locator('.sidebar-item[data-nav=dashboard]').evaluate((e) => e.textContent || e.getAttribute('title'));
  assertEqual(label, 'Dashboard', 'English navigation text');

  for (const stored of ['fr', null]) {
    await page.evaluate((v) => (v === null ? localStorage.removeItem('app_lang') : localStorage.setItem('app_lang', v)), stored);
    await page.reload();
    await page.locator('.sidebar-item[data-nav=dashboard]').waitFor();
    assertEqual(await pageLang(page), ['ar', 'rtl'], `app_lang ${stored}`);
  }
}
