// Pictures of the screens whose texts, names and counts were reworded, in both languages at the
// two window sizes, each taken once its screen shows. The English ones also check that no Arabic
// comma joins an English subtitle.
import { ADMIN, assert, openApp, screenshot, signIn, waitForPath } from './lib.mjs';

const SCREENS = [
  { path: 'dashboard', ready: '[data-testid=sales-bars]' },
  { path: 'accounts', ready: '[data-testid=accounts-table]' },
  { path: 'expenses', ready: '[data-testid=expense-count]' },
  { path: 'sales', ready: '.sales-screen' },
  { path: 'warehouse', ready: '[data-tab=movements]', tab: 'movements' },
  { path: 'warehouse', ready: '[data-tab=transfer]', tab: 'transfer' },
  { path: 'settings', ready: '.set-pill[data-tab=cloud_sync]', pill: 'cloud_sync' },
  { path: 'settings', ready: '.set-pill[data-tab=general]', pill: 'general' },
];

export default async function ({ backend, browser }) {
  await backend.onboard();
  const page = await openApp(browser, backend);
  await waitForPath(page, '/login');
  await signIn(page, ADMIN.username, ADMIN.password);
  await waitForPath(page, '/dashboard');
  for (const lang of ['ar', 'en']) {
    await page.evaluate((l) => localStorage.setItem('app_lang', l), lang);
    for (const [width, height] of [
      [1280, 768],
      [1024, 600],
    ]) {
      await page.setViewportSize({ width, height });
      for (const s of SCREENS) {
        await page.goto(`${backend.base}${s.path}`);
        await page.locator(s.ready).first().waitFor();
        if (s.tab) await page.locator(`[data-tab=${s.tab}]`).click();
        if (s.pill) await page.click(`.set-pill[data-tab=${s.pill}]`);
        const name = [s.path, s.tab ?? s.pill, lang, `${width}x${height}`].filter(Boolean).join('-');
        await screenshot(page, `screens-${name}.png`);
        if (lang === 'en') {
          const subtitle = await page.locator('.screen-header p, .dash-header p').allInnerTexts();
          assert(!subtitle.join(' ').includes('،'), `${name}: no Arabic comma in an English subtitle (${subtitle})`);
        }
      }
    }
  }
}
