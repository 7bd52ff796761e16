// A cashier's frame: gated paths send him to the point of sale, settings to the dashboard, and
// the sidebar shows two items with no separator (no settings link that would only bounce back).
import { ADMIN, assertEqual, openApp, signIn, waitForPath } from './lib.mjs';

export default async function ({ backend, browser }) {
  await backend.onboard();
  const { tenant_id: tenantId, branch_id: branchId } = await backend.must('get_db_tenant_id');
  const admin = await backend.must('login', { username: ADMIN.username, password: ADMIN.password, tenantId });
  const roles = await backend.must('get_roles', { tenantId });
  const cashierRole = roles.find((r) => r.name === 'cashier');
  await backend.must('create_user', {
    tenantId,
    actorId: admin.user.id,
    data: { full_name: 'Cashier One', username: 'cashier1', password: 'cash1234', role_id: cashierRole.id, branch_id: branchId, is_active: true },
  });
  await backend.must('clear_auth_session');

  const page = await openApp(browser, backend);
  await waitForPath(page, '/login');
  await signIn(page, 'cashier1', 'cash1234');
  await waitForPath(page, '/dashboard');

  const base = backend.base.replace(/\/$/, '');
  for (const [from, to] of [
    ['/products', '/pos'],
    ['/settings', '/dashboard'],
    ['/pos', '/pos'],
  ]) {
    await page.goto(base + from);
    await waitForPath(page, to);
  }
  await page.locator('.sidebar-nav').waitFor();
  const items = await page.locator('.sidebar-item').evaluateAll((els) => els.map((e) => e.getAttribute('data-nav')));
  assertEqual(items, ['dashboard', 'pos'], 'cashier sidebar');
  assertEqual(await page.locator('.sidebar-separator').count(), 0, 'no separator for a cashier');
}
