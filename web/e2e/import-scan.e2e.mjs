// A spreadsheet whose barcodes were typed as numbers (how a spreadsheet stores them) is imported,
// its stock received, and one of its barcodes scanned at the till: the digits typed are what was
// stored, so the scan finds the product. A third row repeats a barcode and is left out with its
// reason in the review and in the toast.
import * as XLSX from '@e965/xlsx';

import { assertEqual, waitForToast } from './lib.mjs';
import { gotoPath, openSession, searchFor, signedIn, tillBackend } from './posLib.mjs';

const BARCODE = 6291234567890;

function workbook() {
  const wb = XLSX.utils.book_new();
  const ws = XLSX.utils.aoa_to_sheet([
    ['اسم المنتج', 'الباركود', 'سعر البيع'],
    ['مستورد أ', BARCODE, 15],
    ['مستورد ب', 6291234567906, 20],
    ['مستورد مكرر', BARCODE, 25],
  ]);
  XLSX.utils.book_append_sheet(wb, ws, 'Products');
  return Buffer.from(XLSX.write(wb, { type: 'buffer', bookType: 'xlsx' }));
}

export default async function ({ backend, browser }) {
  const scope = await tillBackend(backend);
  const page = await signedIn(browser, backend);
  const userId = await page.evaluate(() => JSON.parse(localStorage.getItem('qev-auth')).user.id);

  await gotoPath(page, backend, '/products');
  await page.getByTestId('products-table').waitFor();
  await page.getByRole('button', { name: 'استيراد', exact: true }).click();
  const dialog = page.getByTestId('import-dialog');
  await dialog.waitFor();
  await dialog.getByTestId('import-file-input').setInputFiles({
    name: 'products.xlsx',
    mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
    buffer: workbook(),
  });
  // The preview shows the digits, never "6.29E+12".
  await dialog.getByText(String(BARCODE)).first().waitFor();
  await dialog.getByRole('button', { name: 'التالي: مطابقة الأعمدة' }).click();
  await dialog.getByRole('button', { name: 'التالي: المراجعة' }).click();
  assertEqual(await dialog.getByTestId('summary-errors').locator('strong').innerText(), '1', 'the repeated barcode is an error');
  await dialog.getByTestId('import-not-imported').getByText('الباركود مكرر داخل الملف').waitFor();
  await dialog.getByRole('button', { name: 'استيراد 2 منتج' }).click();
  await waitForToast(page, 'لم يُستورد 1 صف: الباركود مكرر داخل الملف');
  await dialog.waitFor({ state: 'detached' });

  const products = await backend.must('get_products', { tenantId: scope.tenant_id, search: String(BARCODE) });
  assertEqual(
    products.map((p) => [p.trade_name, p.barcode]),
    [['مستورد أ', String(BARCODE)]],
    'stored with the digits typed',
  );

  // Stock for it, received as the purchases screen would.
  const supplier = await backend.must('create_supplier', { tenantId: scope.tenant_id, data: { name: 'Importer', opening_balance: 0 } });
  const draft = await backend.must('create_purchase_draft', {
    tenantId: scope.tenant_id,
    branchId: scope.branch_id,
    userId,
    data: {
      supplier_id: supplier.id,
      invoice_date: new Date().toISOString().slice(0, 10),
      items: [{ product_id: products[0].id, expiry_date: '2030-12-31', quantity: 5, unit_cost: 1000, sale_price: 0 }],
    },
  });
  await backend.must('confirm_purchase_with_payment', {
    tenantId: scope.tenant_id,
    invoiceId: draft.id,
    userId,
    locationId: null,
    paymentInfo: { payment_mode: 'unpaid' },
  });

  await gotoPath(page, backend, '/pos');
  await page.getByTestId('pos-nosession').waitFor();
  await openSession(page, '100');
  await searchFor(page, String(BARCODE));
  await page.getByTestId('pos-line').waitFor();
  assertEqual(await page.getByTestId('pos-line').count(), 1, 'the scan put the imported product in the cart');
  await page.getByTestId('pos-line').filter({ hasText: 'مستورد أ' }).waitFor();
}
