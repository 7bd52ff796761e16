// The backup tab against a scripted backup server (the fake_peer program): a local backup, then,
// with the server configured, an upload, the server's list, a preview of a server backup with its
// counts, the confirmed restore that brings back exactly the backed-up products, a delete confirmed
// with Enter that takes the row off the list, and a restore of the local backup from the history
// that again gives back exactly its data and leaves no staged copy. The server's copy is the local
// backup, sealed here the way the program seals an upload.
import { createCipheriv, createHash, randomBytes } from 'node:crypto';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';

import { ADMIN, assert, assertEqual, openApp, screenshot, signIn, toastGone, waitForPath, waitForToast } from './lib.mjs';
import { peerBinFor, startPeer } from './peer.mjs';

const BACKUP_SECRET = 'e2e backup secret';
const SERVER_TOKEN = 'e2e-server-token';
const sha256 = (...parts) =>
  createHash('sha256')
    .update(Buffer.concat(parts.map((p) => Buffer.from(p))))
    .digest();

// "QEVBK1" ‖ nonce ‖ AES-256-GCM ciphertext ‖ tag, under SHA-256(secret key ‖ tenant ‖ token).
function sealBackup(bytes, tenantId) {
  const key = sha256(sha256(BACKUP_SECRET), tenantId, SERVER_TOKEN);
  const nonce = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', key, nonce);
  const body = Buffer.concat([cipher.update(bytes), cipher.final()]);
  return Buffer.concat([Buffer.from('QEVBK1'), nonce, body, cipher.getAuthTag()]);
}

async function openBackupTab(browser, backend) {
  const page = await openApp(browser, backend);
  await waitForPath(page, '/login');
  await signIn(page, ADMIN.username, ADMIN.password);
  await waitForPath(page, '/dashboard');
  await page.goto(`${backend.base}settings`);
  await page.click('.set-pill[data-tab=backup]');
  await page.getByTestId('backup-tab').waitFor();
  return page;
}

const productCount = async (backend, tenantId) => (await backend.must('get_products', { tenantId })).length;
// The products as stored, in one order: what "exactly the backup's data" is compared on.
const productList = async (backend, tenantId) =>
  (await backend.must('get_products', { tenantId })).map((p) => `${p.id}|${p.trade_name}|${p.sale_price}`).sort();
const mode = (file) => statSync(file).mode & 0o777;

export default async function ({ backend, browser }) {
  const peerBin = peerBinFor(backend);
  await backend.onboard();
  const { tenant_id: tenantId } = await backend.must('get_db_tenant_id');
  let page = await openBackupTab(browser, backend);
  const product = (name) => ({ trade_name: name, unit_id: 'unit-box', sale_price: 1500, min_sale_price: 0, min_stock_level: 0 });
  await backend.must('create_product', { tenantId, data: product('Paracetamol 500 mg') });

  // No server yet: the upload waits for one.
  assertEqual(await page.getByTestId('cloud-pill').innerText(), 'غير متصل بالسحابة', 'pill without a server');
  assert(await page.getByRole('button', { name: 'نسخ إلى السحابة' }).isDisabled(), 'upload disabled without a server');
  await page.getByRole('button', { name: 'إنشاء نسخة احتياطية' }).click();
  await waitForToast(page, 'تم إنشاء النسخة الاحتياطية بنجاح');
  await page.getByTestId('backup-history').locator('tbody tr').first().getByText('مكتمل').waitFor();
  const backedUp = await productCount(backend, tenantId);
  const backedUpList = await productList(backend, tenantId);

  // The backup file, as the server would hold it.
  const backupsDir = path.join(backend.dataDir, 'backups');
  const files = readdirSync(backupsDir).filter((f) => f.endsWith('.db'));
  assertEqual(files.length, 1, 'one backup file');
  const sealed = sealBackup(readFileSync(path.join(backupsDir, files[0])), tenantId);

  const peer = await startPeer(peerBin, [
    { method: 'POST', path: '/v1/backups', status: 201, headers: { 'Content-Type': 'application/json' }, body: '{"remote_id":"r1"}' },
    {
      method: 'GET',
      path: '/v1/backups',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ backups: [{ remote_id: 'r1', file_name: 'r1.db.enc', file_size: sealed.length, created_at: '2026-12-16T08:30:00Z' }] }),
    },
    { method: 'GET', path: '/v1/backups/r1', body_base64: sealed.toString('base64') },
    { method: 'DELETE', path: '/v1/backups/r1', status: 204 },
  ]);
  try {
    backend.env = { QEV_CLOUD_BACKUP_SECRET: BACKUP_SECRET };
    await backend.restart();
    await page.context().close();
    page = await openBackupTab(browser, backend);
    // The owner's server is the one the sync settings name: the backups share it.
    await backend.must('save_sync_config', { data: { endpoint: `${peer.base}/`, token: SERVER_TOKEN } });
    await page.context().close();
    page = await openBackupTab(browser, backend);
    await backend.must('create_product', { tenantId, data: product('Ibuprofen 400 mg') });
    assertEqual(await productCount(backend, tenantId), backedUp + 1, 'a product added after the backup');

    assertEqual(await page.getByTestId('cloud-pill').innerText(), 'متصل بالسحابة', 'pill with a server');
    await page.getByRole('button', { name: 'نسخ إلى السحابة' }).click();
    await waitForToast(page, 'تم رفع النسخة الاحتياطية إلى السحابة بنجاح');
    // The same server also takes the sign-in snapshot push (/v1/sync/batch): count backups only.
    const uploads = (await peer.requests()).filter((r) => r.method === 'POST' && r.path === '/v1/backups');
    assertEqual(uploads.length, 1, 'one upload');
    assert(Buffer.from(uploads[0].body, 'base64').subarray(0, 6).toString() === 'QEVBK1', 'the upload is sealed');

    const server = page.getByTestId('cloud-backups');
    const row = server.locator('tr[data-remote-id=r1]');
    await row.waitFor();
    await screenshot(page, 'settings-backup.png');

    await row.getByRole('button', { name: 'استعادة' }).click();
    const preview = page.getByTestId('restore-preview');
    await preview.waitFor();
    const facts = await preview.locator('.bk-fact').allInnerTexts();
    assert(
      facts.some((f) => f.replace(/\s+/g, '') === `المنتجات:${backedUp}`),
      `preview counts the backed-up products (${backedUp}): ${JSON.stringify(facts)}`,
    );
    await screenshot(page, 'settings-backup-preview.png');
    await toastGone(page);
    await preview.getByRole('button', { name: 'تأكيد الاستعادة' }).click();
    await waitForToast(page, 'تمت استعادة النسخة السحابية بنجاح');
    await preview.waitFor({ state: 'detached' });
    assertEqual(await productCount(backend, tenantId), backedUp, 'the restore brings back the backed-up products');
    assertEqual(await productList(backend, tenantId), backedUpList, 'exactly the backed-up products');
    const staging = path.join(backend.dataDir, 'restore-staging');
    assertEqual(readdirSync(staging), [], 'no decrypted copy is left after the restore');
    assertEqual(mode(staging), 0o700, 'the staging folder is private');

    await toastGone(page);
    await row.getByRole('button', { name: 'حذف' }).click();
    await page.getByRole('dialog').getByText('هل تريد حذف هذه النسخة الاحتياطية السحابية؟ لا يمكن التراجع.').waitFor();
    await page.keyboard.press('Enter');
    await waitForToast(page, 'تم حذف النسخة السحابية بنجاح');
    await row.waitFor({ state: 'detached' });
    const deletes = (await peer.requests()).filter((r) => r.method === 'DELETE');
    assertEqual(
      deletes.map((r) => r.path),
      ['/v1/backups/r1'],
      'one delete of r1',
    );

    // The local backup from the history: the live data moves on, then the restore gives back
    // exactly what the backup holds.
    await backend.must('create_product', { tenantId, data: product('Aspirin 100 mg') });
    const history = await backend.must('get_backup_history', { tenantId });
    const local = history.find((b) => b.file_path && path.basename(b.file_path) === files[0]);
    assert(local, 'the first local backup is in the history');
    await toastGone(page);
    await page.context().close();
    page = await openBackupTab(browser, backend);
    await page.getByTestId('backup-history').locator(`tr[data-backup-id="${local.id}"]`).getByRole('button', { name: 'استعادة' }).click();
    const localPreview = page.getByTestId('restore-preview');
    await localPreview.waitFor();
    await toastGone(page);
    await localPreview.getByRole('button', { name: 'تأكيد الاستعادة' }).click();
    await waitForToast(page, 'تمت استعادة النسخة السحابية بنجاح');
    await localPreview.waitFor({ state: 'detached' });
    assertEqual(await productList(backend, tenantId), backedUpList, 'the local restore gives back exactly its products');
    assertEqual(readdirSync(staging), [], 'no staged copy is left after the local restore');
    assertEqual(mode(backupsDir), 0o700, 'the backups folder is private');
    for (const f of readdirSync(backupsDir)) assertEqual(mode(path.join(backupsDir, f)), 0o600, `${f} is private`);
  } finally {
    peer.stop();
  }
}
