// The catalogue screen: creating a product (the required-field message first, then the toast),
// editing its price, the units dialog, and importing a Windows-1256 CSV whose third row has no
// name; then the same screen in English.
import { ADMIN, assert, assertEqual, openApp, screenshot, signIn, toastGone, waitForPath, waitForToast, waitUntil } from './lib.mjs';

// Text in the Arabic Windows code page, built from the decoder's own table.
function windows1256(text) {
  const decoder = new TextDecoder('windows-1256');
  const table = new Map();
  for (let b = 0; b < 256; b++) table.set(decoder.decode(Uint8Array.of(b)), b);
  return Buffer.from(
    Array.from(text, (ch) => {
      const b = table.get(ch);
      if (b === undefined) throw new Error(`no Windows-1256 byte for ${ch}`);
      return b;
    }),
  );
}

const watch = (page, name) => {
  const bodies = [];
  page.on('request', (r) => {
    if (r.url().endsWith(`/invoke/${name}`)) bodies.push(JSON.parse(r.postData()));
  });
  return bodies;
};

export default async function ({ backend, browser }) {
  await backend.onboard();
  const { tenant_id: tenantId } = await backend.must('get_db_tenant_id');
  const page = await openApp(browser, backend, 1440);
  await waitForPath(page, '/login');
  await signIn(page, ADMIN.username, ADMIN.password);
  await waitForPath(page, '/dashboard');

  const creates = watch(page, 'create_product');
  const updates = watch(page, 'update_product');
  const audits = watch(page, 'write_audit_log');
  await page.goto(`${backend.base}products`);
  const table = page.getByTestId('products-table');
  await table.waitFor();
  await screenshot(page, 'products.png');

  // Create: a blank name is refused in the form, nothing sent.
  await page.getByRole('button', { name: 'إضافة منتج' }).click();
  const form = page.getByTestId('product-form');
  await form.waitFor();
  assertEqual(await page.evaluate(() => document.activeElement?.getAttribute('name')), 'trade_name', 'trade name has the focus');
  await form.getByRole('button', { name: 'حفظ المنتج' }).click();
  await form.getByText('هذا الحقل مطلوب').waitFor();
  assertEqual(await form.getByText('هذا الحقل مطلوب').count(), 1, 'only the name is missing: the first unit is chosen');
  await screenshot(page, 'products-form.png');
  assertEqual(creates.length, 0, 'nothing sent with a blank name');

  await form.locator('input[name=trade_name]').fill('Cetirizine 10mg');
  assertEqual(await form.getByText('هذا الحقل مطلوب').count(), 0, 'typing clears the message');
  await form.locator('input[name=barcode]').fill('555');
  await form.locator('input[name=sale_price]').fill('12.5');
  await form.getByRole('button', { name: 'حفظ المنتج' }).click();
  await waitForToast(page, 'تم حفظ المنتج بنجاح');
  await form.waitFor({ state: 'detached' });
  assertEqual(creates.length, 1, 'one create sent');
  const sent = creates[0].data;
  assertEqual([sent.sale_price, sent.unit_id, 'unit' in sent], [1250, 'unit-ampoule', false], 'price in minor units, unit by id only');
  const row = table.locator('tr', { hasText: 'Cetirizine 10mg' });
  await row.waitFor();
  assertEqual(await row.locator('td').nth(4).innerText(), '12.50', 'price in the list');
  assertEqual(await row.locator('td').nth(5).innerText(), '0', 'no stock: the danger badge shows 0');

  // Edit the price.
  await toastGone(page);
  await row.hover();
  await row.getByRole('button', { name: 'تعديل' }).click();
  await form.waitFor();
  assertEqual(await form.locator('input[name=sale_price]').inputValue(), '12.50', 'price shown in major units');
  await form.locator('input[name=sale_price]').fill('20');
  await form.getByRole('button', { name: 'حفظ المنتج' }).click();
  await waitForToast(page, 'تم حفظ المنتج بنجاح');
  await form.waitFor({ state: 'detached' });
  assertEqual(updates.length, 1, 'one update sent');
  assertEqual(updates[0].data.sale_price, 2000, 'new price');
  await row.locator('td', { hasText: '20.00' }).waitFor();
  const products = await backend.must('get_products', { tenantId, search: 'Cetirizine', category: null, isActive: null });
  assertEqual(
    products.map((p) => p.sale_price),
    [2000],
    'stored price',
  );
  await waitUntil(() => audits.length >= 2, 'the audit entry of the update');
  assertEqual(
    audits.map((a) => [a.entry.action, a.entry.entity_type, a.entry.changes_json]),
    [
      ['create', 'product', '{"name":"Cetirizine 10mg"}'],
      ['update', 'product', '{"name":"Cetirizine 10mg"}'],
    ],
    'audit entries',
  );
  assertEqual(audits[0].entry.entity_id, products[0].id, 'created id in the audit entry');

  // Units: a new one saves with the literal toast; a unit in use cannot be deleted.
  await toastGone(page);
  await page.getByRole('button', { name: 'إدارة وحدات القياس' }).click();
  const units = page.getByTestId('units-dialog');
  await units.locator('tbody tr').first().waitFor();
  await units.locator('input').first().fill('Tube');
  await units.getByRole('button', { name: 'إضافة' }).click();
  await waitForToast(page, 'Saved');
  await units.locator('tr', { hasText: 'Tube' }).waitFor();
  await units.locator('tr', { hasText: 'علبة' }).getByRole('button', { name: 'حذف' }).click();
  await waitForToast(page, 'لا يمكن حذف وحدة مستخدمة في المنتجات');
  assertEqual(await units.locator('tr', { hasText: 'علبة' }).count(), 1, 'the used unit stays');
  await screenshot(page, 'products-units.png');
  await units.locator('tr', { hasText: 'Tube' }).getByRole('button', { name: 'تعديل' }).click();
  assertEqual(await units.locator('input').first().inputValue(), 'Tube', 'edit fills the entry row');
  await units.getByRole('button', { name: 'إلغاء' }).click();
  await units.getByRole('button', { name: 'إغلاق' }).click();

  // Import: 999 is stored already, row 4 has no name.
  await backend.must('create_product', {
    tenantId,
    data: { trade_name: 'Stored 999', barcode: '999', unit_id: 'unit-box', sale_price: 100, min_sale_price: 0, min_stock_level: 0 },
  });
  const imports = watch(page, 'import_products');
  await page.getByRole('button', { name: 'استيراد', exact: true }).click();
  const dialog = page.getByTestId('import-dialog');
  await dialog.waitFor();
  const csv = windows1256('Selling Price,اسم المنتج,الباركود\r\n"12,50",منتج تجريبي 1,111\r\n5,منتج تجريبي 2,999\r\n7,,222\r\n');
  await dialog.getByTestId('import-file-input').setInputFiles({ name: 'products.csv', mimeType: 'text/csv', buffer: csv });
  await dialog.getByText('منتج تجريبي 2').waitFor();
  await dialog.getByRole('button', { name: 'التالي: مطابقة الأعمدة' }).click();
  assertEqual(
    await dialog.locator('[data-testid=mapping-card] select').evaluateAll((s) => s.map((e) => e.value)),
    ['sale_price', 'trade_name', 'barcode'],
    'automatic mapping',
  );
  await dialog.getByRole('button', { name: 'التالي: المراجعة' }).click();
  const summary = [];
  for (const k of ['ready', 'warnings', 'errors', 'duplicates']) summary.push(await dialog.getByTestId(`summary-${k}`).locator('strong').innerText());
  assertEqual(summary, ['1', '1', '1', '1'], 'summary');
  await screenshot(page, 'products-import.png');
  await dialog.getByRole('button', { name: 'استيراد 2 منتج' }).click();
  await waitForToast(page, 'اكتمل الاستيراد. تمت إضافة 1 وتحديث 1 وتخطي 0');
  await dialog.waitFor({ state: 'detached' });
  assertEqual(imports.length, 1, 'one import call');
  assertEqual(
    imports[0].data.rows.map((r) => [r.trade_name, r.barcode, r.sale_price, r.unit]),
    [
      ['منتج تجريبي 1', '111', 1250, 'box'],
      ['منتج تجريبي 2', '999', 500, 'box'],
    ],
    'rows sent',
  );
  assert(typeof imports[0].data.user_id === 'string' && imports[0].data.user_id.length > 0, 'the signed-in user is sent');
  const imported = table.locator('tr', { hasText: 'منتج تجريبي 1' });
  await imported.waitFor();
  assertEqual(await imported.locator('td').nth(4).innerText(), '12.50', 'imported price');

  // English, left to right.
  await page.evaluate(() => localStorage.setItem('app_lang', 'en'));
  await page.reload();
  await page.getByRole('heading', { name: 'Products' }).waitFor();
  await table.waitFor();
  await screenshot(page, 'products-en.png');
  await page.getByRole('button', { name: 'Add Product' }).click();
  await form.waitFor();
  await screenshot(page, 'products-form-en.png');
}
