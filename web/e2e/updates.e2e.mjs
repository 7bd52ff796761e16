// Application updates against a release feed on this machine: the notes of a newer release show as
// plain text on two lines, and installing verifies the signed package, answers that this system
// cannot install it, and gives the button back. The feed and its signing key are made here.
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { createServer } from 'node:http';

import { ADMIN, assert, assertEqual, openApp, screenshot, signIn, waitForPath } from './lib.mjs';

const b64 = (buf) => Buffer.from(buf).toString('base64');

// A minisign key pair: the public key file, and a signer that writes a package's signature file.
function minisignKey() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const keyId = randomBytes(8);
  const keyFile = `untrusted comment: e2e key\n${b64(Buffer.concat([Buffer.from('Ed'), keyId, raw]))}\n`;
  const signFile = (bytes) => {
    // "ED": the signature covers the BLAKE2b-512 of the package.
    const sig = sign(null, createHash('blake2b512').update(bytes).digest(), privateKey);
    const trusted = 'timestamp:0\tfile:vavarazi.tar.gz';
    const global = sign(null, Buffer.concat([sig, Buffer.from(trusted)]), privateKey);
    return `untrusted comment: e2e signature\n${b64(Buffer.concat([Buffer.from('ED'), keyId, sig]))}\ntrusted comment: ${trusted}\n${b64(global)}\n`;
  };
  return { pubkey: b64(keyFile), signFile };
}

function serveFeed(routes) {
  const server = createServer((req, res) => {
    const body = routes[req.url];
    res.writeHead(body === undefined ? 404 : 200, { 'Content-Type': 'application/octet-stream' });
    res.end(body ?? '');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

export default async function ({ backend, browser }) {
  const key = minisignKey();
  const pkg = randomBytes(4096);
  const routes = { '/pkg.tar.gz': pkg };
  const server = await serveFeed(routes);
  const feed = `http://127.0.0.1:${server.address().port}`;
  routes['/latest.json'] = JSON.stringify({
    version: '0.3.0',
    notes: '<b>x</b>\nline2',
    pub_date: '2026-12-01T10:00:00Z',
    platforms: { 'linux-x86_64': { url: `${feed}/pkg.tar.gz`, signature: b64(key.signFile(pkg)) } },
  });
  try {
    backend.env = { QEV_UPDATE_ENDPOINT: `${feed}/latest.json`, QEV_UPDATE_PUBKEY: key.pubkey };
    await backend.restart();
    await backend.onboard();
    const page = await openApp(browser, backend);
    await waitForPath(page, '/login');
    await signIn(page, ADMIN.username, ADMIN.password);
    await waitForPath(page, '/dashboard');
    await page.goto(`${backend.base}settings`);
    await page.click('.set-pill[data-tab=general]');

    const card = page.getByTestId('updates-card');
    await card.getByRole('button', { name: 'التحقق من التحديثات' }).click();
    await card.getByText('الإصدار 0.3.0 متاح!').waitFor();
    const notes = card.getByTestId('update-notes');
    assertEqual(await notes.innerText(), '<b>x</b>\nline2', 'notes as text');
    assertEqual(await notes.locator('b').count(), 0, 'no markup rendered');
    const lines = await notes.evaluate((e) => Math.round(e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight)));
    assertEqual(lines, 2, 'notes on two lines');
    await card.scrollIntoViewIfNeeded();
    await screenshot(page, 'settings-update-available.png');

    const install = card.getByRole('button', { name: 'تثبيت وإعادة التشغيل' });
    await install.click();
    await card.getByText('التثبيت التلقائي غير مدعوم على هذا النظام. الحزمة المتحقق منها: ').waitFor();
    await page.waitForFunction(() => {
      const b = [...document.querySelectorAll('[data-testid=updates-card] button')].find((x) => x.textContent?.includes('تثبيت وإعادة التشغيل'));
      return b && !b.disabled;
    });
    assert(await install.isEnabled(), 'install button enabled again');
  } finally {
    server.close();
  }
}
