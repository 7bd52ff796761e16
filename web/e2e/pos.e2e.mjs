// The till end to end: barcode sale with change, split payment, credit over the limit, parked
// carts across a reload, returns and voids, receipts, and a prescription sale.
import { assert, assertEqual, waitUntil } from './lib.mjs';
import { FIX } from './fixture.mjs';
import { addByName, expectToast, gotoPath, openSession, prints, searchFor, setAmount, signedIn, tillBackend } from './posLib.mjs';

export default async function ({ backend, browser }) {
  const { tenant_id: tenantId, branch_id: branchId } = await tillBackend(backend);
  const page = await signedIn(browser, backend);
  await gotoPath(page, backend, '/pos');
  await page.getByTestId('pos-nosession').waitFor();
  await openSession(page, '100');
  const session = (await backend.must('get_session_history', { tenantId, branchId }))[0];

  // 1. Barcode sale, cash, change.
  await searchFor(page, FIX.barcode);
  await page.getByTestId('pos-line').waitFor();
  assertEqual(await page.getByTestId('pos-line').count(), 1, 'one line after the scan');
  assertEqual(await page.getByTestId('pos-search').inputValue(), '', 'field emptied');
  assert(await page.getByTestId('pos-search').evaluate((el) => el === document.activeElement), 'field keeps the focus');
  await searchFor(page, FIX.barcode);
  await page.getByTestId('pos-qty').filter({ hasText: '2' }).waitFor();
  await setAmount(page, '#pos-amount-paid', '10');
  await page.keyboard.press('F12');
  await expectToast(page, 'المبلغ المدفوع غير كافٍ');
  assertEqual(await page.getByTestId('pos-quick').allInnerTexts(), ['25.00', '100.00', '500.00'], 'quick amounts');
  await page.getByTestId('pos-quick').nth(1).click();
  assert((await page.getByTestId('pos-change').innerText()).includes('75.00'), 'change 75.00');
  // F12 straight from the field sells with what was typed there.
  await page.fill('#pos-amount-paid', '50');
  await page.keyboard.press('F12');
  await expectToast(page, 'تم البيع ✓');
  await page.getByTestId('pos-cart-empty').waitFor();
  await page.getByTestId('pos-session-figures').filter({ hasText: 'المبيعات: 1 | 25.00' }).waitFor();
  const sale1 = (await backend.must('get_session_sales', { tenantId, sessionId: session.id }))[0];
  const detail1 = await backend.must('get_sale_detail', { tenantId, saleId: sale1.id });
  assertEqual(detail1.change_amount, 2500, 'change stored');
  assertEqual(
    detail1.split_payments.map((p) => [p.payment_method, p.amount]),
    [['cash', 2500]],
    'one cash payment of 25.00',
  );

  const creates = [];
  page.on('request', (r) => r.url().includes('/invoke/create_sale') && creates.push(r.url()));
  const customerBalance = async (id) => (await backend.must('get_customer', { tenantId, customerId: id })).current_balance;
  const chooseCustomer = async (name) => {
    await page.getByTestId('pos-customer-select').click();
    await page.locator('.pos-select-item', { hasText: name }).click();
  };

  // 2. Split: part cash, part bank, the rest on the customer.
  await addByName(page, 'Dearomax');
  await page.getByTestId('pay-split').click();
  await setAmount(page, '#split-cash', '40');
  await page.selectOption('[data-testid=split-bank-method]', 'pm-bankak');
  await setAmount(page, '#split-bank', '35');
  await page.getByTestId('pos-split').filter({ hasText: 'سيبقى المبلغ 25.00 على رصيد العميل.' }).waitFor();
  await page.keyboard.press('F12');
  await expectToast(page, 'يجب اختيار عميل للبيع بالآجل');
  await chooseCustomer('العميل ب');
  await page.keyboard.press('F12');
  await expectToast(page, 'تم البيع ✓');
  await page.getByTestId('pos-cart-empty').waitFor();
  const sale2 = (await backend.must('get_session_sales', { tenantId, sessionId: session.id }))[1];
  const detail2 = await backend.must('get_sale_detail', { tenantId, saleId: sale2.id });
  // Both payments are written in the same millisecond, and ties list in id order: compare them sorted.
  assertEqual(
    detail2.split_payments.map((p) => p.amount).sort((a, b) => b - a),
    [4000, 3500],
    'split payments',
  );
  assertEqual(await customerBalance(FIX.customerB), 2500, 'B owes the rest');
  await page.getByRole('button', { name: 'السجل' }).click();
  await page.getByTestId('history-card').first().locator('.pos-history-head').click();
  await page.getByTestId('history-sale').filter({ hasText: 'دفع مقسّم' }).waitFor();
  await page.keyboard.press('Escape');
  await page.getByTestId('session-history').waitFor({ state: 'detached' });
  await addByName(page, 'Dearomax');
  await page.getByTestId('pay-split').click();
  await setAmount(page, '#split-cash', '120');
  const before = creates.length;
  await page.keyboard.press('F12');
  await expectToast(page, 'مجموع الدفعات المقسمة أكبر من إجمالي الفاتورة');
  assertEqual(creates.length, before, 'no request for a split above the total');
  await page.getByRole('button', { name: 'تفريغ', exact: true }).click();

  // 3. Credit over the limit.
  await addByName(page, 'Dearomax');
  await page.keyboard.press('F8');
  await chooseCustomer('العميل أ');
  await page.getByTestId('pos-credit').filter({ hasText: 'سيتجاوز الحد بمقدار 50.00!' }).waitFor();
  await page.keyboard.press('F12');
  await expectToast(page, 'تجاوز حد الائتمان المسموح به: الرصيد 450.00 + المبلغ 100.00 > الحد 500.00');
  assertEqual(
    (await page.locator('.toast').last().innerText()).trim(),
    'تجاوز حد الائتمان المسموح به: الرصيد 450.00 + المبلغ 100.00 > الحد 500.00',
    'toast exactly',
  );
  assertEqual(await page.getByTestId('pos-line').count(), 1, 'cart kept');
  assertEqual(await customerBalance(FIX.customerA), 45000, 'A unchanged');
  await page.getByRole('button', { name: 'تفريغ', exact: true }).click();

  // 4. Parked carts survive a reload; closing warns about them.
  await page.getByTestId('pos-park').click();
  await expectToast(page, 'أضف أصنافاً قبل تعليق البيع');
  await addByName(page, 'Fixcillin');
  await page.getByTestId('pos-park').click();
  await page.getByTestId('pos-parked-card').filter({ hasText: '1 أصناف' }).waitFor();
  await page.getByTestId('pos-tab').filter({ hasText: 'سلة 2' }).waitFor();
  // The parked cart is stored before the reload.
  await waitUntil(async () => {
    const state = await backend.must('load_pos_workspace_state', { tenantId, sessionId: session.id });
    const parked = JSON.parse(state || '{}').parked ?? [];
    return parked.length === 1;
  }, 'the parked cart to be stored');
  await page.reload();
  await page.getByTestId('pos-parked-toggle').click();
  await page.getByTestId('pos-parked-card').filter({ hasText: '1 أصناف' }).waitFor();
  await page.getByRole('button', { name: 'إغلاق الجلسة' }).click();
  await page.getByTestId('close-session').filter({ hasText: 'تحذير: يوجد 1 طلب(ات) موقوفة لم تُكتمل. ستُفقد عند إغلاق الجلسة.' }).waitFor();
  await page.getByTestId('close-session').getByRole('button', { name: 'إلغاء' }).click();
  await page.getByTestId('pos-restore').click();
  await page.getByTestId('pos-line').filter({ hasText: 'Fixcillin' }).waitFor();
  await page.getByRole('button', { name: 'تفريغ', exact: true }).click();

  // 5. A return on sale 1, then voids.
  await page.getByRole('button', { name: 'المرتجعات' }).click();
  await page.fill('#return-number', '999');
  await page.press('#return-number', 'Enter');
  await page.getByTestId('return-error').filter({ hasText: 'لم يتم العثور على الفاتورة رقم 999' }).waitFor();
  await page.fill('#return-number', sale1.sale_number);
  await page.press('#return-number', 'Enter');
  await page.getByTestId('return-plus').click();
  await page.getByTestId('return-confirm').click();
  await page.getByTestId('return-dialog').waitFor({ state: 'detached' });
  await addByName(page, 'Fixcillin');
  await page.getByTestId('pos-quick').first().click();
  await page.keyboard.press('F12');
  await expectToast(page, 'تم البيع ✓');
  const fresh = (await backend.must('get_session_sales', { tenantId, sessionId: session.id })).at(-1);
  await page.getByRole('button', { name: 'السجل' }).click();
  await page.getByTestId('history-card').first().locator('.pos-history-head').click();
  await page.getByTestId('detail-tab-returns').click();
  await page.getByTestId('history-return').filter({ hasText: 'إرجاع جزئي' }).waitFor();
  await page.getByTestId('detail-tab-sales').click();
  await page.getByTestId('history-sale').filter({ hasText: sale1.sale_number }).getByTestId('history-void').click();
  await page.getByTestId('void-confirm').click();
  await page.getByTestId('void-error').filter({ hasText: 'لا يمكن إلغاء عملية بيع عليها مرتجعات' }).waitFor();
  await page.getByTestId('void-dialog').getByRole('button', { name: 'إلغاء', exact: true }).click();
  const stockBefore = (await backend.must('search_products_pos', { tenantId, branchId, query: 'Fixcillin' }))[0].batches[0].quantity_current;
  await page.getByTestId('history-sale').filter({ hasText: fresh.sale_number }).getByTestId('history-void').click();
  await page.getByTestId('void-confirm').click();
  await page.getByTestId('history-sale').filter({ hasText: fresh.sale_number }).waitFor({ state: 'detached' });
  const gone = await backend.invoke('get_sale_detail', { tenantId, saleId: fresh.id });
  assertEqual(gone, { ok: false, error: 'الفاتورة غير موجودة' }, 'voided sale is gone');
  const stockAfter = (await backend.must('search_products_pos', { tenantId, branchId, query: 'Fixcillin' }))[0].batches[0].quantity_current;
  assertEqual(stockAfter, stockBefore + 1, 'stock back');
  await page.keyboard.press('Escape');
  await page.getByTestId('session-history').waitFor({ state: 'detached' });

  // 6. The receipt prints in its own frame, data as text.
  await addByName(page, 'Fixcillin');
  await page.getByTestId('pos-note').fill('<b>x</b>');
  await page.getByTestId('pos-quick').first().click();
  // Earlier receipts' frames are gone 5 s after their print.
  await page.waitForFunction(() => document.querySelectorAll('iframe').length === 0);
  const printsBefore = (await prints(page)).length;
  await page.keyboard.press('F12');
  await page.locator('iframe').waitFor({ state: 'attached' });
  const frameSale = (await backend.must('get_session_sales', { tenantId, sessionId: session.id })).at(-1);
  await page.waitForFunction((n) => (window.__prints ?? []).length > n, printsBefore);
  const rec = (await prints(page)).slice(printsBefore);
  assertEqual(rec.length, 1, 'print called once');
  assert(rec[0].frame && rec[0].receipt, 'printed in the receipt frame');
  assert(rec[0].text.includes(frameSale.sale_number) && rec[0].text.includes('E2E Pharmacy'), `receipt names the sale and pharmacy: ${rec[0].text}`);
  assert(rec[0].text.includes('<b>x</b>') && rec[0].notes === 0, 'the note is literal text');
  // Its own timer removes it after the print.
  await page.locator('iframe').waitFor({ state: 'detached' });

  await page.getByRole('button', { name: 'تخصيص الإيصال' }).click();
  await page.getByTestId('receipt-header').fill('Open 24h');
  await page.getByRole('button', { name: 'حفظ', exact: true }).click();
  await expectToast(page, 'تم تحديث إعدادات الإيصال');
  await addByName(page, 'Fixcillin');
  await page.getByTestId('pos-quick').first().click();
  const n2 = (await prints(page)).length;
  await page.keyboard.press('F12');
  await page.waitForFunction((n) => (window.__prints ?? []).length > n, n2);
  assert((await prints(page)).at(-1).text.includes('Open 24h'), 'the next receipt shows the header');

  // 7. A prescription needs the pharmacist.
  await addByName(page, 'Rxolol');
  await page.getByTestId('pos-quick').first().click();
  await page.keyboard.press('F12');
  await page.getByTestId('rx-dialog').waitFor();
  await page.fill('#rx-pharmacist-id', '   ');
  assert(await page.getByTestId('rx-confirm').isDisabled(), 'confirm disabled for blanks');
  await page.fill('#rx-pharmacist-id', 'د. سارة / 1234');
  await page.getByTestId('rx-confirm').click();
  await expectToast(page, 'تم البيع ✓');
  await page.getByTestId('rx-dialog').waitFor({ state: 'detached' });

  // 6 (end). A cashier sees neither the receipt header nor the quick-add of customers.
  const admin = await backend.must('get_users', { tenantId });
  const owner = admin.find((u) => u.username === 'owner1');
  const roles = await backend.must('get_roles', { tenantId });
  await backend.must('create_user', {
    tenantId,
    actorId: owner.id,
    data: {
      full_name: 'Cashier One',
      username: 'cashier1',
      password: 'cash1234',
      role_id: roles.find((r) => r.name === 'cashier').id,
      branch_id: branchId,
      is_active: true,
    },
  });
  await page.context().close();
  const cashier = await signedIn(browser, backend, { username: 'cashier1', password: 'cash1234' });
  await gotoPath(cashier, backend, '/pos');
  await openSession(cashier, '0');
  await cashier.getByRole('button', { name: 'تخصيص الإيصال' }).click();
  await cashier.getByText('إظهار العميل في الإيصال').waitFor();
  assertEqual(await cashier.getByTestId('receipt-header').count(), 0, 'no header field for a cashier');
  await cashier.getByRole('button', { name: 'إلغاء', exact: true }).click();
  await cashier.keyboard.press('F8');
  await cashier.getByTestId('pos-customer').waitFor();
  assertEqual(await cashier.getByTestId('pos-add-customer').count(), 0, 'no quick-add for a cashier');
  await cashier.context().close();
}
