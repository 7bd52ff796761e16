// A fresh install names no owner server: its outbox sends nothing to the built-in placeholder
// address, and the cloud-sync tab says in words that no server is set up instead of calling the
// sync excellent beside failed rows. "Sync now" answers in words, not with a setting's name.
import { ADMIN, assert, assertEqual, openApp, screenshot, signIn, storedAuth, waitForPath } from './lib.mjs';

export default async function ({ backend, browser }) {
  await backend.onboard();
  const { tenant_id: tenantId, branch_id: branchId } = await backend.must('get_db_tenant_id');
  const page = await openApp(browser, backend);
  await waitForPath(page, '/login');
  await signIn(page, ADMIN.username, ADMIN.password);
  await waitForPath(page, '/dashboard');

  // A change queues a row for the owner; a sender run finds no server and sends none of them.
  const admin = (await storedAuth(page)).user;
  await backend.must('create_account', { tenantId, branchId, userId: admin.id, data: { name: 'Drawer', account_type: 'cash', opening_balance: 0 } });
  assert((await backend.must('get_cloud_sync_status', { tenantId })).pending_count > 0, 'the change queued a row');
  const run = await backend.invoke('run_cloud_sync_cycle', { tenantId });
  assert(!run.ok && String(run.error).startsWith('لم يتم تكوين QEV_OWNER_SYNC_ENDPOINT'), `a run is refused for want of a server: ${JSON.stringify(run)}`);
  const status = await backend.must('get_cloud_sync_status', { tenantId });
  assertEqual([status.last_run_failed, status.failed_count], [0, 0], 'no row failed against the placeholder');
  assert(!String(status.last_error ?? '').includes('resolve'), `no address was asked: ${status.last_error}`);

  for (const [lang, width, height] of [
    ['ar', 1280, 768],
    ['ar', 1024, 600],
  ]) {
    await page.setViewportSize({ width, height });
    await page.goto(`${backend.base}settings`);
    await page.click('.set-pill[data-tab=cloud_sync]');
    await page.getByTestId('sync-settings').waitFor();
    await page.getByTestId('sync-no-server').waitFor();
    assertEqual(await page.getByLabel('رابط الخادم', { exact: true }).inputValue(), '', 'the placeholder is not offered as an address');
    const health = page.getByTestId('sync-health');
    if ((await health.count()) > 0) assertEqual(await health.innerText(), 'غير مهيأ', 'health of an unconfigured sync');
    await screenshot(page, `sync-fresh-${lang}-${width}x${height}.png`);
  }

  await page.getByRole('button', { name: '☁️ مزامنة الآن' }).click();
  const message = page.getByTestId('sync-message');
  await message.waitFor();
  const text = await message.innerText();
  assert(!text.includes('QEV_'), `sync now says it in words: ${text}`);
  assert(text.includes('لم يُحدَّد'), `sync now tells what is missing: ${text}`);
}
