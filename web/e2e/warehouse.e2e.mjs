// The warehouse screen against a fixture written into the data folder: disposal refused in the
// page (no call) and then made, its "-2" in red among the movements; a recall across two products
// and locations; a transfer and a refused one; a pending supplier return confirmed through the
// browser's confirmation; the reorder shortcut to a new purchase; and every tab in both languages
// at the two window sizes.

import { ADMIN, assert, assertEqual, openApp, screenshot, signIn, toastGone, waitForPath, waitForToast, writeSql } from './lib.mjs';

function sqlite(backend, sql) {
  writeSql(backend.dataDir, sql);
}

const q = (v) => (v === null ? 'NULL' : typeof v === 'number' ? String(v) : `'${String(v).replace(/'/g, "''")}'`);

// Two products below their minimum, one invoice of supplier "S1" that brought three batches
// (two bearing "B1"), each with its receive movement, and a pending return of one unit of C2.
function fixture(tenantId, branchId, userId) {
  const rows = [];
  const ins = (table, rec) => rows.push(`INSERT INTO ${table} (${Object.keys(rec).join(', ')}) VALUES (${Object.values(rec).map(q).join(', ')});`);
  ins('suppliers', { id: 'e2e-s1', tenant_id: tenantId, name: 'S1' });
  ins('products', { id: 'e2e-p1', tenant_id: tenantId, trade_name: 'Panadol', trade_name_ar: 'بنادول', barcode: '6221', min_stock_level: 10 });
  ins('products', { id: 'e2e-p2', tenant_id: tenantId, trade_name: 'Amoxil', trade_name_ar: 'أموكسيل', min_stock_level: 5 });
  ins('supplier_invoices', {
    id: 'e2e-inv',
    tenant_id: tenantId,
    branch_id: branchId,
    supplier_id: 'e2e-s1',
    invoice_number: 'INV-1',
    invoice_date: '2026-01-02',
    status: 'confirmed',
    total: 4150,
    confirmed_at: '2026-01-02T08:00:00.000Z',
    created_by: userId,
  });
  const batches = [
    ['e2e-b1', 'e2e-p1', 'loc-shelf', 'B1', '2027-03-01', 5, 250],
    ['e2e-b2', 'e2e-p2', 'loc-fridge', 'B1', '2027-01-15', 3, 400],
    ['e2e-b3', 'e2e-p1', 'loc-shelf', 'C2', null, 6, 250],
  ];
  for (const [id, product, location, number, expiry, qty, cost] of batches) {
    ins('supplier_invoice_items', {
      id: `${id}-line`,
      tenant_id: tenantId,
      invoice_id: 'e2e-inv',
      product_id: product,
      batch_number: number,
      expiry_date: expiry,
      quantity: qty,
      unit_cost: cost,
      subtotal: qty * cost,
    });
    ins('batches', {
      id,
      tenant_id: tenantId,
      product_id: product,
      supplier_invoice_id: 'e2e-inv',
      location_id: location,
      batch_number: number,
      expiry_date: expiry,
      quantity_received: qty,
      quantity_current: qty,
      unit_cost: cost,
    });
    ins('stock_movements', {
      id: `${id}-recv`,
      tenant_id: tenantId,
      branch_id: branchId,
      product_id: product,
      batch_id: id,
      movement_type: 'receive',
      quantity_change: qty,
      quantity_before: 0,
      quantity_after: qty,
      reference_type: 'purchase',
      reference_id: 'e2e-inv',
      created_by: userId,
      created_at: '2026-01-02T08:00:00.000Z',
    });
  }
  ins('supplier_returns', {
    id: 'e2e-ret',
    tenant_id: tenantId,
    supplier_id: 'e2e-s1',
    invoice_id: 'e2e-inv',
    branch_id: branchId,
    return_number: 'SRET-00001',
    return_date: '2026-01-03',
    total_amount: 250,
    created_by: userId,
  });
  ins('supplier_return_items', {
    id: 'e2e-ret-1',
    tenant_id: tenantId,
    supplier_return_id: 'e2e-ret',
    product_id: 'e2e-p1',
    batch_id: 'e2e-b3',
    quantity: 1,
    unit_cost: 250,
    total_price: 250,
  });
  return rows.join('\n');
}

const TABS = ['movements', 'inventory', 'transfer', 'returns', 'reorder'];

async function openTab(page, tab) {
  await page.locator(`[data-tab="${tab}"]`).click();
  await page.getByTestId(`tab-${tab}`).waitFor();
}

export default async function ({ backend, browser }) {
  await backend.onboard();
  const { tenant_id: tenantId, branch_id: branchId } = await backend.must('get_db_tenant_id');
  const page = await openApp(browser, backend, 1280);
  await page.setViewportSize({ width: 1280, height: 768 });
  await waitForPath(page, '/login');
  await signIn(page, ADMIN.username, ADMIN.password);
  await waitForPath(page, '/dashboard');
  const userId = await page.evaluate(() => JSON.parse(localStorage.getItem('qev-auth')).user.id);
  sqlite(backend, fixture(tenantId, branchId, userId));

  const calls = [];
  page.on('request', (r) => {
    const m = /\/invoke\/([a-z_]+)/.exec(r.url());
    if (m) calls.push(m[1]);
  });

  await page.goto(`${backend.base}warehouse`);
  await page.getByTestId('movements-table').waitFor();

  // Disposal: 0 and one above the stock are refused in the page, without a call; then 2 of C2.
  await openTab(page, 'inventory');
  await page.getByTestId('inventory-location').selectOption('loc-shelf');
  const c2 = page.locator('[data-testid="inventory-table"] tr[data-batch="C2"]');
  await c2.getByRole('button', { name: 'إتلاف دفعة' }).click();
  const dialog = page.getByTestId('dispose-dialog');
  const qty = dialog.locator('#wh-dispose-qty');
  assertEqual(await qty.inputValue(), '1', 'the quantity starts at 1');
  for (const [typed, text] of [
    ['0', 'يجب إدخال كمية صحيحة أكبر من صفر'],
    ['7', 'الكمية المطلوبة أكبر من الكمية المتاحة'],
  ]) {
    await qty.fill(typed);
    await page.getByTestId('dispose-confirm').click();
    assertEqual(await page.getByTestId('dispose-error').innerText(), text, `dispose ${typed}`);
  }
  assert(!calls.includes('dispose_batch'), 'no dispose call for refused quantities');
  await qty.fill('2');
  await page.getByTestId('dispose-confirm').click();
  await dialog.waitFor({ state: 'detached' });
  await c2.locator('td', { hasText: /^4$/ }).waitFor();

  await openTab(page, 'movements');
  const newest = page.getByTestId('movement-change').first();
  await newest.waitFor();
  assertEqual(await newest.innerText(), '-2', 'the disposal shows -2');
  assertEqual(await newest.evaluate((e) => getComputedStyle(e).color), 'rgb(220, 38, 38)', 'in red');

  // Recall " B1 ": sent trimmed, it reaches both products in both locations.
  await openTab(page, 'inventory');
  await page.getByTestId('recall-open').click();
  await page.locator('#wh-recall-number').fill(' B1 ');
  await page.getByTestId('recall-confirm').click();
  await page.getByTestId('recall-result').getByText('الدفعات المتأثرة (2)').waitFor();
  await screenshot(page, 'warehouse-recall.png');
  await page.getByRole('button', { name: 'تم' }).click();

  // Transfer one Panadol from the shelf to the fridge; then the same location, refused by the back end.
  await openTab(page, 'transfer');
  await page.locator('#wh-transfer-search').fill('Pan');
  await page.getByTestId('transfer-hits').getByRole('button', { name: 'بنادول' }).click();
  await page.locator('#wh-transfer-from').selectOption('loc-shelf');
  await page.locator('#wh-transfer-to').selectOption('loc-fridge');
  await page.locator('#wh-transfer-qty').fill('1');
  await page.getByTestId('transfer-submit').click();
  await waitForToast(page, 'تم نقل المخزون بنجاح');
  await toastGone(page);
  const same = await backend.invoke('transfer_stock', {
    tenantId,
    branchId,
    userId,
    productId: 'e2e-p1',
    fromLocationId: 'loc-shelf',
    toLocationId: 'loc-shelf',
    quantity: 1,
  });
  assert(!same.ok && typeof same.error === 'string' && same.error !== '', `the back end refuses equal locations: ${JSON.stringify(same)}`);
  await page.locator('#wh-transfer-search').fill('Pan');
  await page.getByTestId('transfer-hits').getByRole('button', { name: 'بنادول' }).click();
  await page.locator('#wh-transfer-to').selectOption('loc-shelf');
  await page.locator('#wh-transfer-qty').fill('1');
  await page.getByTestId('transfer-submit').click();
  await page.locator('.toast-danger', { hasText: same.error }).waitFor();

  // The fixture's pending return, confirmed through an accepted browser confirmation.
  await openTab(page, 'returns');
  const ret = page.locator('[data-testid="returns-table"] tr[data-return="SRET-00001"]');
  let asked = '';
  page.once('dialog', (d) => {
    asked = d.message();
    void d.accept();
  });
  await ret.getByRole('button', { name: 'تأكيد' }).click();
  await ret.getByText('مؤكد').waitFor();
  assertEqual(asked, 'تأكيد?', 'the confirmation text');

  // Reorder: both products are short; the shortcut opens the purchase form with the product.
  await openTab(page, 'reorder');
  await page.getByTestId('reorder-summary').waitFor();
  // The seeded catalogue adds products of its own without stock; the fixture's two are among them.
  const shortRows = await page.locator('[data-testid="reorder-table"] tbody tr').count();
  assert(shortRows >= 2, `both fixture products listed: ${shortRows}`);
  assertEqual(await page.getByTestId('reorder-summary').innerText(), `${shortRows} منتجات تحتاج إعادة طلب`, 'plural summary');
  assertEqual(
    await page.locator('[data-testid="reorder-table"] tr[data-product="e2e-p1"] td').nth(4).innerText(),
    '+7',
    'Panadol: 10 minimum, 3 left (6 − 2 disposed − 1 returned, 1 moved within the branch)',
  );
  await page.locator('[data-testid="reorder-table"] tr[data-product="e2e-p1"]').getByRole('button', { name: 'إنشاء طلب شراء' }).click();
  await waitForPath(page, '/purchases/new');
  const state = await page.evaluate(() => window.history.state?.usr);
  assertEqual(state, { productId: 'e2e-p1', productName: 'بنادول', supplierName: 'S1' }, 'the hand-over state');

  // Every tab in Arabic and English at both window sizes.
  for (const lang of ['ar', 'en']) {
    await page.evaluate((l) => localStorage.setItem('app_lang', l), lang);
    await page.goto(`${backend.base}warehouse`);
    for (const [w, h] of [
      [1280, 768],
      [1024, 600],
    ]) {
      await page.setViewportSize({ width: w, height: h });
      for (const tab of TABS) {
        await openTab(page, tab);
        await screenshot(page, `warehouse-${tab}-${lang}-${w}x${h}.png`);
      }
    }
  }
  await page.evaluate(() => localStorage.setItem('app_lang', 'ar'));
}
