// Sign-in, the remembered sign-in across a back-end restart, sign-out, and the screenshots.
import { ADMIN, assert, assertEqual, openApp, screenshot, signIn, storedAuth, waitForPath, waitUntil } from './lib.mjs';

const FIRST_START = { user: null, role: null, permissions: [], token: null, tenant_id: 'default-tenant', isAuthenticated: false };
const SIGNED_OUT = { ...FIRST_START, tenant_id: '' };

// A command that passes the session guard only when the back end holds a session.
const guardedCall = (backend, tenant, actorId) =>
  backend.invoke('create_user', {
    tenantId: tenant,
    actorId,
    data: { full_name: 'Probe', username: `probe-${Date.now()}`, password: 'probe123', role_id: 'none', branch_id: 'none', is_active: true },
  });

export default async function ({ backend, browser }) {
  await backend.onboard();
  const { tenant_id: tenant } = await backend.must('get_db_tenant_id');
  const page = await openApp(browser, backend, 1440);
  await waitForPath(page, '/login');

  await page.evaluate(() => localStorage.setItem('qev-auth', '{not json'));
  await page.reload();
  await page.locator('#username').waitFor();
  assertEqual(await storedAuth(page), FIRST_START, 'corrupt record replaced by the first-start record');
  await screenshot(page, 'login.png');

  await signIn(page, ADMIN.username, 'wrong-password');
  assertEqual(await page.locator('.login-error').innerText(), 'بيانات الدخول غير صحيحة', 'wrong password box');
  assertEqual(await storedAuth(page), FIRST_START, 'a failed sign-in leaves storage untouched');

  const syncBodies = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/invoke/sync_all_tables_now')) syncBodies.push(r.postData());
  });
  await signIn(page, ADMIN.username, ADMIN.password);
  await waitForPath(page, '/dashboard');
  const auth = await storedAuth(page);
  assert(auth.isAuthenticated === true && typeof auth.token === 'string' && auth.token.length > 0, 'signed in with a token');
  assertEqual(auth.user.username, ADMIN.username, 'stored user');
  assertEqual(auth.tenant_id, tenant, 'stored tenant');
  assert(Array.isArray(auth.permissions) && auth.role && auth.role.name, 'role and permissions stored');
  assert(!JSON.stringify(auth).includes(ADMIN.password), 'the password is never stored');
  await page.waitForFunction(() => document.querySelector('.status-footer'));
  await waitUntil(() => syncBodies.length > 0, 'the table sync at sign-in');
  assertEqual(syncBodies[0], JSON.stringify({ tenantId: tenant, branchId: null }), 'table sync at sign-in');

  for (const p of ['/login', '/anything']) {
    await page.goto(backend.base.replace(/\/$/, '') + p);
    await waitForPath(page, '/dashboard');
  }
  await page.locator('.app-layout').waitFor();
  await screenshot(page, 'frame.png');

  // Restart: same port, data folder and token; the remembered sign-in restores the session.
  await backend.restart();
  await page.reload();
  await page.locator('.app-layout').waitFor();
  assertEqual(new URL(page.url()).pathname, '/dashboard', 'still signed in after a restart');
  const restored = await guardedCall(backend, tenant, auth.user.id);
  assert(
    restored.ok || (!restored.error.startsWith('invalid args') && restored.error !== 'يجب تسجيل الدخول أولاً'),
    `guarded command after restart: ${JSON.stringify(restored)}`,
  );

  // Sign-out.
  await page.getByRole('button', { name: 'تسجيل الخروج' }).click();
  await waitForPath(page, '/login');
  assertEqual(await storedAuth(page), SIGNED_OUT, 'signed-out record');
  let last = null;
  await waitUntil(
    async () => {
      last = await guardedCall(backend, tenant, auth.user.id);
      return !last.ok && last.error === 'يجب تسجيل الدخول أولاً';
    },
    `a guarded call to be refused after sign-out (last: ${JSON.stringify(last)})`,
  );
}
