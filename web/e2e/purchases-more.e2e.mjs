// The purchase screens around a confirmed invoice, made through bridge calls: a supplier added in
// the suppliers tab's dialog and paid from a bank account ("تحويل بنكي", no invoice_id sent); an
// instalment added and paid on the invoice; the return dialog's clamped quantities, its in-page
// refusal and a return; the warehouse's new-return dialog offering only the chosen supplier's
// invoices, a return confirmed → "مؤكد"; and the screens in both languages at both window sizes.
import { ADMIN, assert, assertEqual, openApp, screenshot, signIn, toastGone, waitForPath, waitForToast } from './lib.mjs';

const SUPPLIER = 'مورد الاختبار';
const DAY = 86_400_000;
const utcDay = (offset) => new Date(Date.now() + offset * DAY).toISOString().slice(0, 10);

function watch(page, name) {
  const bodies = [];
  page.on('request', (r) => {
    if (r.url().endsWith(`/invoke/${name}`)) bodies.push(JSON.parse(r.postData()));
  });
  return bodies;
}

// A confirmed, unpaid invoice of two lines: 4 × 10.00 (batch A) and 6 × 2.50 (batch B) = 55.00.
async function confirmedInvoice(backend, scope, userId, supplierId, productId, prefix) {
  const draft = await backend.must('create_purchase_draft', {
    tenantId: scope.tenant_id,
    branchId: scope.branch_id,
    userId,
    data: {
      supplier_id: supplierId,
      invoice_date: utcDay(0),
      items: [
        { product_id: productId, batch_number: `${prefix}-A`, expiry_date: '2030-01-31', quantity: 4, unit_cost: 1000, sale_price: 1500 },
        { product_id: productId, batch_number: `${prefix}-B`, expiry_date: '2030-06-30', quantity: 6, unit_cost: 250, sale_price: 400 },
      ],
    },
  });
  return backend.must('confirm_purchase_with_payment', {
    tenantId: scope.tenant_id,
    invoiceId: draft.id,
    userId,
    locationId: null,
    paymentInfo: { payment_mode: 'unpaid' },
  });
}

async function setLanguage(page, lang) {
  await page.evaluate((l) => localStorage.setItem('app_lang', l), lang);
}

export default async function ({ backend, browser }) {
  await backend.onboard();
  const scope = await backend.must('get_db_tenant_id');
  const page = await openApp(browser, backend, 1280);
  await page.setViewportSize({ width: 1280, height: 768 });
  await waitForPath(page, '/login');
  await signIn(page, ADMIN.username, ADMIN.password);
  await waitForPath(page, '/dashboard');
  const userId = await page.evaluate(() => JSON.parse(localStorage.getItem('qev-auth')).user.id);
  const bank = await backend.must('create_account', {
    tenantId: scope.tenant_id,
    branchId: scope.branch_id,
    userId,
    data: { name: 'E2E Bank', name_ar: 'بنك الاختبار', account_type: 'bank', opening_balance: 1000000 },
  });
  const product = await backend.must('create_product', {
    tenantId: scope.tenant_id,
    data: { trade_name: 'Panadol', trade_name_ar: 'بنادول', unit_id: 'unit-box', sale_price: 1500, min_sale_price: 0, min_stock_level: 0 },
  });

  // The suppliers tab: "إضافة مورد" opens a dialog (no new route); a blank name is refused there.
  const creates = watch(page, 'create_supplier');
  await page.goto(`${backend.base}purchases`);
  await page.getByTestId('tab-suppliers').click();
  await page.getByTestId('suppliers-list').waitFor();
  await page.getByTestId('add-supplier').click();
  const addDialog = page.getByTestId('new-supplier-dialog');
  await addDialog.waitFor();
  assertEqual(new URL(page.url()).pathname, '/purchases', 'the dialog keeps the route');
  await addDialog.locator('#sup-name').fill('   ');
  await addDialog.getByRole('button', { name: 'حفظ' }).click();
  await waitForToast(page, 'هذا الحقل مطلوب');
  assertEqual(creates.length, 0, 'a blank name sends nothing');
  await addDialog.locator('#sup-name').fill(SUPPLIER);
  await addDialog.locator('#sup-phone').fill('0912345678');
  await addDialog.getByRole('button', { name: 'حفظ' }).click();
  await addDialog.waitFor({ state: 'detached' });
  await page.getByTestId('suppliers-table').getByText(SUPPLIER).waitFor();
  const supplierId = (await backend.must('get_suppliers_full', { tenantId: scope.tenant_id, search: SUPPLIER, isActive: null }))[0].id;

  // A second supplier with an invoice of its own, for the warehouse dialog below.
  const other = await backend.must('create_supplier', { tenantId: scope.tenant_id, data: { name: 'S2', opening_balance: 0 } });
  const otherInvoice = await confirmedInvoice(backend, scope, userId, other.id, product.id, 'S2');
  const invoice = await confirmedInvoice(backend, scope, userId, supplierId, product.id, 'T');

  // Per keystroke: "S2" alone narrows the list to the other supplier.
  await page.getByTestId('suppliers-search').fill('S2');
  await page.getByTestId('suppliers-table').getByText('S2').waitFor();
  await page.getByTestId('suppliers-table').getByText(SUPPLIER).waitFor({ state: 'detached' });
  await page.getByTestId('suppliers-search').fill('');
  await page.getByTestId('suppliers-table').getByText(SUPPLIER).click();
  await waitForPath(page, `/suppliers/${supplierId}`);

  // The payment dialog: the method follows the account; only the unpaid invoice is offered.
  const payments = watch(page, 'record_supplier_payment');
  await page.getByTestId('supplier-detail').waitFor();
  await page.getByTestId('supplier-record-payment').click();
  const payDialog = page.getByTestId('supplier-payment-dialog');
  const method = payDialog.getByTestId('supplier-payment-method');
  assertEqual(await method.innerText(), 'نقداً', 'the first account is the cash register');
  await payDialog.locator('#sup-pay-account').selectOption(bank.id);
  assertEqual(await method.innerText(), 'تحويل بنكي', 'a bank account pays by transfer');
  const offered = await payDialog.locator('#sup-pay-invoice option').allInnerTexts();
  assertEqual(offered, ['بدون فاتورة محددة', `${invoice.invoice_number} — 55.00`], 'the invoices on offer');
  await payDialog.locator('#sup-pay-amount').fill('12.5');
  await payDialog.locator('#sup-pay-amount').blur();
  await screenshot(page, 'purchases-more-payment-dialog.png');
  await payDialog.getByTestId('supplier-payment-save').click();
  await payDialog.waitFor({ state: 'detached' });
  assertEqual(payments.length, 1, 'one payment sent');
  assert(!('invoice_id' in payments[0].data), `no invoice_id key without an invoice: ${JSON.stringify(payments[0].data)}`);
  assertEqual([payments[0].data.amount, payments[0].data.payment_method], [1250, 'bank_transfer'], 'amount and method sent');
  await page.getByTestId('supplier-tab-payments').click();
  await page.getByTestId('supplier-payments').getByText('تحويل بنكي').waitFor();

  // The instalment panel: an empty amount keeps the row open; one of 20.00 added, then paid.
  await page.goto(`${backend.base}purchases/${invoice.id}`);
  const panel = page.getByTestId('payment-schedules');
  await panel.getByText('لا توجد دفعات مجدولة').waitFor();
  await panel.getByTestId('schedule-add').click();
  await panel.getByTestId('schedule-due').fill(utcDay(5));
  await panel.getByTestId('schedule-save').click();
  assert(await panel.getByTestId('schedule-entry').isVisible(), 'no amount: the entry row stays open');
  await panel.locator('#schedule-amount').fill('20');
  await panel.locator('#schedule-amount').blur();
  await panel.getByTestId('schedule-save').click();
  const row = panel.locator('tr[data-state]').first();
  await row.getByText('قادمة').waitFor();
  assertEqual(await panel.getByTestId('schedule-entry').count(), 0, 'saved: the entry row closes');
  // One overdue and unpaid beside it, for the panel's look.
  await backend.must('create_payment_schedule', {
    tenantId: scope.tenant_id,
    invoiceId: invoice.id,
    data: { due_date: utcDay(-1), amount: 1000, note: 'دفعة أولى' },
  });
  await row.getByTestId('schedule-pay').click();
  const schedDialog = page.getByTestId('schedule-pay-dialog');
  await schedDialog.locator('#schedule-pay-account').selectOption(bank.id);
  assertEqual(await schedDialog.getByTestId('schedule-pay-method').innerText(), 'تحويل بنكي', 'bank account, bank transfer');
  await schedDialog.getByTestId('schedule-pay-confirm').click();
  await schedDialog.waitFor({ state: 'detached' });
  await waitForToast(page, 'تم تسجيل الدفعة بنجاح');
  await page.getByTestId('invoice-paid').getByText('20.00').waitFor();
  await page.getByTestId('invoice-payment').getByText('جزئي').waitFor();
  await panel.locator('tr[data-state="paid"]').getByText('مدفوعة').waitFor();
  await panel.locator('tr[data-state="overdue"]').getByText('متأخرة').waitFor();
  assertEqual(await panel.locator('tr[data-state="paid"] [data-testid="schedule-pay"]').count(), 0, 'a paid row has no pay action');

  // The return dialog: quantities held within 0…available; all zero is refused without a call.
  const returns = watch(page, 'create_purchase_return');
  await page.getByTestId('return-items').click();
  const retDialog = page.getByTestId('purchase-return-dialog');
  await retDialog.waitFor();
  const qtyOf = (batch) => retDialog.locator('tr', { hasText: batch }).locator('input');
  await qtyOf('T-A').fill('99');
  assertEqual(await qtyOf('T-A').inputValue(), '4', 'above the stock: held at 4');
  await qtyOf('T-A').fill('-3');
  assertEqual(await qtyOf('T-A').inputValue(), '0', 'negative: 0');
  await retDialog.getByTestId('purchase-return-confirm').click();
  await waitForToast(page, 'يجب تحديد صنف واحد على الأقل للإرجاع');
  assertEqual(returns.length, 0, 'nothing sent for all-zero quantities');
  await qtyOf('T-B').fill('2');
  await retDialog.getByTestId('purchase-return-total').getByText('إجمالي المرتجع: 5.00').waitFor();
  await retDialog.locator('#return-reason').fill('تالف');
  await screenshot(page, 'purchases-more-return-dialog.png');
  await toastGone(page);
  await retDialog.getByTestId('purchase-return-confirm').click();
  await retDialog.waitFor({ state: 'detached' });
  await waitForToast(page, 'تم تسجيل مرتجع المشتريات بنجاح');
  assertEqual(returns.length, 1, 'one return sent');
  assertEqual(returns[0].data.items, [{ batch_id: returns[0].data.items[0].batch_id, quantity: 2, reason: 'تالف' }], 'only batch B, with the reason');
  const left = await backend.must('get_invoice_batches', { tenantId: scope.tenant_id, invoiceId: invoice.id });
  assertEqual(
    left.map((b) => [b.batch_number, b.quantity_current]).sort(),
    [
      ['T-A', 4],
      ['T-B', 4],
    ],
    'two of B went back',
  );

  // The warehouse's new-return dialog offers the chosen supplier's invoices only.
  await page.goto(`${backend.base}warehouse`);
  await page.locator('[data-tab="returns"]').click();
  await page.getByTestId('tab-returns').waitFor();
  await page.getByTestId('return-create').click();
  const whDialog = page.getByTestId('return-dialog');
  await whDialog.locator('#wh-return-supplier').selectOption(supplierId);
  await whDialog.locator(`#wh-return-invoice option[value="${invoice.id}"]`).waitFor({ state: 'attached' });
  const invoiceOptions = await whDialog.locator('#wh-return-invoice option').evaluateAll((os) => os.map((o) => o.value).filter(Boolean));
  assertEqual(invoiceOptions, [invoice.id], `only this supplier's invoice, not ${otherInvoice.invoice_number}`);
  await whDialog.locator('#wh-return-invoice').selectOption(invoice.id);
  await whDialog.getByTestId('return-batches').locator('input[type=checkbox]').first().check();
  await whDialog.getByTestId('return-save').click();
  await whDialog.waitFor({ state: 'detached' });
  const pending = page.locator('[data-testid="returns-table"] tr', { has: page.getByRole('button', { name: 'تأكيد' }) });
  await pending.first().waitFor();
  const number = await pending.first().getAttribute('data-return');
  page.once('dialog', (d) => void d.accept());
  await pending.first().getByRole('button', { name: 'تأكيد' }).click();
  await page.locator(`[data-testid="returns-table"] tr[data-return="${number}"]`).getByText('مؤكد').waitFor();

  // The screens in both languages at both sizes.
  for (const lang of ['ar', 'en']) {
    await setLanguage(page, lang);
    for (const [w, h] of [
      [1280, 768],
      [1024, 600],
    ]) {
      await page.setViewportSize({ width: w, height: h });
      const tag = `${lang}-${w}x${h}`;
      await page.goto(`${backend.base}purchases`);
      await page.getByTestId('tab-suppliers').click();
      await page.getByTestId('suppliers-table').waitFor();
      await screenshot(page, `purchases-more-suppliers-${tag}.png`);
      await page.goto(`${backend.base}suppliers/${supplierId}`);
      await page.getByTestId('supplier-statement').waitFor();
      await screenshot(page, `purchases-more-supplier-detail-${tag}.png`);
      await page.getByTestId('supplier-record-payment').click();
      await page.getByTestId('supplier-payment-dialog').locator('#sup-pay-account').selectOption(bank.id);
      await screenshot(page, `purchases-more-payment-dialog-${tag}.png`);
      await page.goto(`${backend.base}purchases/${invoice.id}`);
      await page.getByTestId('schedule-table').waitFor();
      await page.getByTestId('payment-schedules').scrollIntoViewIfNeeded();
      await screenshot(page, `purchases-more-schedules-${tag}.png`);
      await page.getByTestId('return-items').click();
      const d = page.getByTestId('purchase-return-dialog');
      await d.locator('tr', { hasText: 'T-A' }).locator('input').fill('1');
      await screenshot(page, `purchases-more-return-dialog-${tag}.png`);
    }
  }
  await setLanguage(page, 'ar');
  await page.context().close();
}
