// An invoice sale part-paid by a customer, then the customer settles the balance from the detail.
import { assertEqual } from './lib.mjs';
import { FIX } from './fixture.mjs';
import { expectToast, gotoPath, setAmount, signedIn, tillBackend } from './posLib.mjs';

export default async function ({ backend, browser }) {
  const { tenant_id: tenantId } = await tillBackend(backend);
  const page = await signedIn(browser, backend);
  await gotoPath(page, backend, '/sales');
  await page.getByTestId('new-invoice').click();
  await page.getByTestId('invoice-search').fill('Fixcillin');
  await page.getByTestId('invoice-result').first().click();
  await page.getByTestId('invoice-qty').fill('2');
  await page.getByTestId('inv-total').filter({ hasText: '25.00' }).waitFor();
  await page.selectOption('[data-testid=invoice-customer]', FIX.customerB);
  await page.getByTestId('inv-method-partial').click();
  await setAmount(page, '#inv-partial', '10');
  await page.getByTestId('inv-due').filter({ hasText: '15.00' }).waitFor();
  await page.getByTestId('invoice-save').click();
  await page.getByTestId('invoice-form').waitFor({ state: 'detached' });
  const row = page.getByTestId('invoice-sales').locator('tbody tr').first();
  await row.filter({ hasText: 'دفع جزئي' }).filter({ hasText: 'جزئي' }).filter({ hasText: '15.00' }).waitFor();
  await page.getByTestId('card-rate').filter({ hasText: '40%' }).waitFor();
  assertEqual((await backend.must('get_customer', { tenantId, customerId: FIX.customerB })).current_balance, 1500, 'B owes 15.00');

  await page.getByTestId('tab-customers').click();
  await page.getByTestId('customers-table').locator('tbody tr', { hasText: 'العميل ب' }).click();
  await page.getByTestId('customer-detail').waitFor();
  await page.getByTestId('credit-used').filter({ hasText: '15.00' }).waitFor();
  await page.getByTestId('record-payment').click();
  await setAmount(page, '#payment-amount', '15');
  await page.getByTestId('payment-save').click();
  await expectToast(page, 'تم تسجيل دفعة العميل.');
  await page.getByTestId('credit-used').filter({ hasText: '0.00' }).waitFor();
  assertEqual((await backend.must('get_customer', { tenantId, customerId: FIX.customerB })).current_balance, 0, 'B settled');
}
