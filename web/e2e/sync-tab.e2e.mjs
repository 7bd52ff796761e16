// The cloud-sync tab against a scripted owner server (the fake_peer program, sending CORS headers
// on /health): on a fresh data folder the footer shows no sync failure after sign-in; a save
// survives a reload with the token behind its mask; the connection test is green for a 200 and red
// for a 404 and for a closed port; "sync now" sums what the push answered (intercepted here: the
// push itself has its own suite), and a pending count of 0 hides its line.
import { ADMIN, assert, assertEqual, openApp, screenshot, signIn, waitForPath, waitForToast } from './lib.mjs';
import { peerBinFor, startPeer } from './peer.mjs';

const MASK = '••••••••';
const CORS = { 'Access-Control-Allow-Origin': '*' };
const UNCONFIGURED = ['لم يتم تكوين QEV_OWNER_SYNC_ENDPOINT', 'لم يتم تكوين QEV_OWNER_SYNC_TOKEN'];

async function openTab(page, backend) {
  await page.goto(`${backend.base}settings`);
  await page.click('.set-pill[data-tab=cloud_sync]');
  await page.getByTestId('sync-settings').waitFor();
}

const field = (page, label) => page.getByLabel(label, { exact: true });
const testLine = (page) => page.getByTestId('sync-test-result');

async function testConnection(page, endpoint, expected) {
  await field(page, 'رابط الخادم').fill(endpoint);
  await page.getByRole('button', { name: 'اختبار الاتصال' }).click();
  await page.locator(`[data-testid=sync-test-result][data-result=${expected}]`).waitFor();
}

export default async function ({ backend, browser }) {
  await backend.onboard();
  const peer = await startPeer(peerBinFor(backend), [
    { method: 'GET', path: '/owner/health', headers: { ...CORS, 'Content-Type': 'application/json' }, body: '{"status":"ok"}' },
    { method: 'GET', path: '/gone/health', status: 404, headers: CORS, body: 'no such server' },
  ]);
  try {
    const page = await openApp(browser, backend);
    const firstSync = page.waitForResponse((r) => r.url().endsWith('/invoke/sync_all_tables_now'));
    await waitForPath(page, '/login');
    await signIn(page, ADMIN.username, ADMIN.password);
    await waitForPath(page, '/dashboard');

    // A fresh data folder has no token: the sign-in push is refused for that alone, which is not
    // a failing sync.
    const refusal = await (await firstSync).json();
    if (typeof refusal === 'string' && refusal.startsWith('Command sync_all_tables_now not found')) {
      console.log('sync-tab: this build has no sync_all_tables_now; the fresh-folder footer check is left out');
    } else {
      assert(UNCONFIGURED.includes(refusal), `the sign-in push on a fresh folder is refused as unconfigured: ${JSON.stringify(refusal)}`);
      // Two frames: the page has applied the refusal it was answered.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assertEqual(await page.getByTestId('sync-error').count(), 0, 'no sync-failure dot');
      assert(!(await page.locator('.status-footer').innerText()).includes('فشل المزامنة'), 'no sync-failure text in the footer');
    }

    // Save, then reload: the address as stored, the token behind the mask (the eye shows the mask).
    await openTab(page, backend);
    await field(page, 'رابط الخادم').fill(`  ${peer.base}/owner/  `);
    await field(page, 'رمز التزامن').fill(' e2e-sync-token ');
    await page.getByRole('button', { name: 'حفظ', exact: true }).click();
    await waitForToast(page, 'تم حفظ إعدادات المزامنة بنجاح');
    assertEqual(await backend.must('get_sync_config'), { endpoint: `${peer.base}/owner`, token: MASK }, 'stored settings');
    await page.reload();
    await openTab(page, backend);
    assertEqual(await field(page, 'رابط الخادم').inputValue(), `${peer.base}/owner`, 'endpoint after reload');
    const token = field(page, 'رمز التزامن');
    assertEqual([await token.inputValue(), await token.getAttribute('type')], [MASK, 'password'], 'token after reload');
    await page.getByRole('button', { name: 'إظهار الرمز' }).click();
    assertEqual([await token.inputValue(), await token.getAttribute('type')], [MASK, 'text'], 'the eye shows the mask');

    // The connection test: a trailing "/" still reaches /health; 404 and a closed port are red.
    await testConnection(page, `${peer.base}/owner/`, 'ok');
    assertEqual(await testLine(page).innerText(), '✅ الخادم متاح ويستجيب بشكل صحيح', 'green line');
    const asked = (await peer.requests()).filter((r) => r.path.endsWith('/health')).map((r) => `${r.method} ${r.path}`);
    assertEqual(asked, ['GET /owner/health'], 'the page asked /health once, without a double slash');
    await testConnection(page, `${peer.base}/gone`, 'fail');
    assertEqual(await testLine(page).innerText(), '❌ تعذر الاتصال بالخادم، تحقق من الرابط', 'red line for a 404');
    await testConnection(page, 'http://127.0.0.1:1', 'fail');

    // Sync now, with the push's answer and the status read after it taken over.
    const results = [3, 0, 12].map((upserted, i) => ({ table: `all:b${i}`, upserted, deleted: 0, success: true, error: null }));
    await page.route('**/invoke/sync_all_tables_now', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(results) }),
    );
    const status = await backend.must('get_cloud_sync_status', { tenantId: (await backend.must('get_db_tenant_id')).tenant_id });
    const recent = new Date(Date.now() - 5 * 60_000).toISOString();
    let pending = 2;
    await page.route('**/invoke/get_cloud_sync_status', (route) =>
      route.fulfill({
        status: 200,
        contentType: 'application/json',
        body: JSON.stringify({ ...status, last_synced_at: recent, last_attempt_at: recent, last_run_synced: 9, pending_count: pending }),
      }),
    );
    await page.reload();
    await openTab(page, backend);
    assertEqual(await page.getByTestId('sync-pending').locator('dd').innerText(), '2 سجل', 'a pending count shows');
    pending = 0;
    await page.getByRole('button', { name: '☁️ مزامنة الآن' }).click();
    await page.getByTestId('sync-message').getByText('✅ تمت المزامنة — 15 سجل', { exact: true }).waitFor();
    await page.getByTestId('sync-pending').waitFor({ state: 'detached' });
    assertEqual(await page.getByTestId('sync-health').innerText(), 'ممتاز — نشط', 'health after the sync');

    await testConnection(page, `${peer.base}/owner`, 'ok');
    for (const lang of ['ar', 'en']) {
      if (lang === 'en') {
        await page.evaluate(() => localStorage.setItem('app_lang', 'en'));
        await page.reload();
        await openTab(page, backend);
      }
      for (const [w, h] of [
        [1280, 768],
        [1024, 600],
      ]) {
        await page.setViewportSize({ width: w, height: h });
        await page.getByTestId('sync-settings').scrollIntoViewIfNeeded();
        await screenshot(page, `sync-tab-${lang}-${w}x${h}.png`);
        await page.getByTestId('sync-guide').scrollIntoViewIfNeeded();
        await screenshot(page, `sync-tab-status-${lang}-${w}x${h}.png`);
      }
    }
  } finally {
    peer.stop();
  }
}
