// Screenshots of the till (a three-line cart in cash mode and with the split section), the invoice
// sales screen and a customer, in both languages at the supported window sizes. The till at 1440 px
// is always taken; the other screens and sizes with VZ_SCREENSHOTS_ALL=1 (they add a minute).
import { FIX } from './fixture.mjs';
import { screenshot } from './lib.mjs';
import { addByName, gotoPath, openSession, signedIn, tillBackend } from './posLib.mjs';

async function fillCart(page) {
  for (const name of ['Fixcillin', 'Dearomax', 'Rxolol']) await addByName(page, name);
}

export default async function ({ backend, browser }) {
  await tillBackend(backend);
  const page = await signedIn(browser, backend, { width: 1440 });
  await page.setViewportSize({ width: 1440, height: 900 });
  await gotoPath(page, backend, '/pos');
  await openSession(page, '100');
  await fillCart(page);
  await screenshot(page, 'pos-cash-1440.png');
  await page.getByTestId('pay-split').click();
  await screenshot(page, 'pos-split-1440.png');
  await page.getByTestId('pay-cash').click();

  if (!process.env.VZ_SCREENSHOTS_ALL) return;
  for (const lang of ['ar', 'en'])
    for (const [w, h] of [
      [1280, 768],
      [1024, 600],
    ]) {
      await page.evaluate((l) => localStorage.setItem('app_lang', l), lang);
      await page.setViewportSize({ width: w, height: h });
      await gotoPath(page, backend, '/pos');
      await page.getByTestId('pos-checkout').waitFor();
      await screenshot(page, `pos-${lang}-${w}x${h}.png`);
      await page.getByRole('button', { name: lang === 'ar' ? 'السجل' : 'History' }).click();
      await page.getByTestId('history-card').first().locator('.pos-history-head').click();
      await screenshot(page, `pos-history-${lang}-${w}x${h}.png`);
      await page.keyboard.press('Escape');
      await gotoPath(page, backend, '/sales');
      await page.getByTestId('card-rate').waitFor();
      await screenshot(page, `sales-${lang}-${w}x${h}.png`);
      await page.getByTestId('new-invoice').click();
      await page.getByTestId('invoice-search').fill('Fixcillin');
      await page.getByTestId('invoice-result').first().click();
      await screenshot(page, `invoice-form-${lang}-${w}x${h}.png`);
      await page
        .getByTestId('invoice-form')
        .getByRole('button', { name: lang === 'ar' ? 'إغلاق' : 'Close' })
        .click();
      await gotoPath(page, backend, `/customers/${FIX.customerA}`);
      await page.getByTestId('customer-detail').waitFor();
      await screenshot(page, `customer-${lang}-${w}x${h}.png`);
    }
}
