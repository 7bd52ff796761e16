// A new install in English: the wizard's own language button turns every text of it to English
// (and the page left to right), an empty required field is refused in the interface's own words
// in the interface language, not the browser's, and a refusal of the wizard's checks is English too.
// Pictures of both languages at both window sizes.
import { assertEqual, openApp, screenshot } from './lib.mjs';

export default async function ({ backend, browser }) {
  const page = await openApp(browser, backend);
  await page.getByText('مرحباً بك في KAV Vavarazi').waitFor();
  for (const [w, h] of [
    [1280, 768],
    [1024, 600],
  ]) {
    await page.setViewportSize({ width: w, height: h });
    await screenshot(page, `wizard-ar-${w}x${h}.png`);
  }
  await page.getByRole('button', { name: 'English' }).click();
  await page.getByText('Welcome to KAV Vavarazi').waitFor();
  assertEqual(await page.evaluate(() => [document.documentElement.dir, document.querySelector('.wizard').dir]), ['ltr', 'ltr'], 'left to right');
  await page.getByText('New pharmacy').click();
  await page.getByText('Pharmacy and branch details').waitFor();
  // The browser's own check of the empty pharmacy name, in the interface's words.
  await page.getByRole('button', { name: 'Next' }).click();
  const name = page.locator('#vavaraziName');
  assertEqual(await name.evaluate((e) => [e.validity.valid, e.validationMessage]), [false, 'This field is required'], 'the empty name');
  await name.fill('QEV');
  assertEqual(await name.evaluate((e) => e.validity.valid), true, 'valid once typed');
  await page.locator('#branchName').fill('Main');
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByText('Set up the manager account').waitFor();
  await page.getByRole('button', { name: 'Save and continue' }).click();
  assertEqual(await page.locator('.wizard-error').innerText(), 'The user name is required', "the wizard's own check");
  for (const [w, h] of [
    [1280, 768],
    [1024, 600],
  ]) {
    await page.setViewportSize({ width: w, height: h });
    await screenshot(page, `wizard-en-${w}x${h}.png`);
  }
  // Back to Arabic: the same refusal in Arabic.
  await page.getByRole('button', { name: 'العربية' }).click();
  await page.getByText('إعداد حساب المدير').waitFor();
}
