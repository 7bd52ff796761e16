// First run, restore path: the wizard pulls a pharmacy from the owner's server (the fake_peer
// program serving a dump), the install becomes that pharmacy, and its administrator signs in with
// the first password and finds the restored products.
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { assert, assertEqual, openApp, screenshot, signIn, waitForPath } from './lib.mjs';
import { peerBinFor, startPeer } from './peer.mjs';

const TENANT = 'tenant-e2e-restored';
const BRANCH = 'branch-e2e-restored';
const AT = '2026-12-01T09:00:00.000Z';

const dump = {
  tables: {
    products: [
      { id: 'p-restored-1', tenant_id: TENANT, name: 'Restored Amoxil', name_ar: 'أموكسيل مستعاد', sale_price: 2500, is_active: 1, updated_at: AT },
      { id: 'p-restored-2', tenant_id: TENANT, name: 'Restored Zinc', name_ar: 'زنك مستعاد', sale_price: 900, is_active: 1, updated_at: AT },
    ],
    accounts: [{ id: 'acct-main-cash', tenant_id: TENANT, branch_id: BRANCH, name: 'Cash', current_balance: 1000, is_default: 1, is_active: 1 }],
  },
};

export default async function ({ backend, browser }) {
  const password = readFileSync(path.join(backend.dataDir, 'initial-admin-password.txt'), 'utf8').trim();
  const peer = await startPeer(peerBinFor(backend), [
    { method: 'GET', path: '/v1/sync/dump', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(dump) },
  ]);
  try {
    const page = await openApp(browser, backend);
    await page.getByText('استعادة صيدلية موجودة').click();
    await page.fill('#server', `${peer.base}/`);
    await page.fill('#syncToken', 'e2e-sync-token');
    await page.click('button[type=submit]');
    await page.getByText('تمت الاستعادة بنجاح!').waitFor();
    assert((await page.locator('.wizard-summary').innerText()).includes('products'), 'the summary lists the products');
    await screenshot(page, 'restore-done.png');
    const asked = (await peer.requests()).filter((r) => r.path !== '/__requests').map((r) => `${r.method} ${r.path}`);
    assertEqual(asked, ['GET /v1/sync/dump'], 'one dump request');
    assertEqual(await backend.must('get_db_tenant_id'), { tenant_id: TENANT, branch_id: BRANCH }, 'the install took the pharmacy');

    await page.getByRole('button', { name: 'الذهاب إلى تسجيل الدخول' }).click();
    await waitForPath(page, '/login');
    await signIn(page, 'admin', password);
    await waitForPath(page, '/dashboard');
    // In the app, not by a reload: the install's onboarding flag is still unset after a restore.
    await page.locator('a[href="/products"]').first().click();
    await waitForPath(page, '/products');
    await page
      .getByText(/Restored Amoxil|أموكسيل مستعاد/)
      .first()
      .waitFor();
    await page
      .getByText(/Restored Zinc|زنك مستعاد/)
      .first()
      .waitFor();
    await screenshot(page, 'restore-products.png');
  } finally {
    peer.stop();
  }
}
