// A fixed receipt for the desktop smoke test and the browser scenario: the till's own receipt of a
// made-up sale, printed through the till's own routine, so a test can look at the page a printer
// gets from the window and from Chromium. Not part of the application's screens.
import './styles/fonts.css';
import './styles/index.css';

import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { I18nextProvider } from 'react-i18next';

import type { SaleDetail } from './lib/commands.gen';
import { initI18n } from './lib/i18n';
import { PosReceipt } from './features/pos/PosReceipt';
import { DEFAULT_RECEIPT_PREFS, printReceipt } from './features/pos/receipt';

const item = (id: string, name: string, quantity: number, price: number) => ({
  id,
  product_id: id,
  batch_id: id,
  product_name: name,
  quantity,
  unit_price: price,
  subtotal: quantity * price,
});

const items = [
  item('1', 'باراسيتامول 500 ملغ أقراص', 2, 1500),
  item('2', 'أموكسيسيلين 250 ملغ كبسول', 1, 4250),
  item('3', 'Vitamin C 1000 mg effervescent', 3, 2000),
];
const total = items.reduce((s, i) => s + i.subtotal, 0);

export const SAMPLE_SALE = {
  id: 'sample',
  sale_number: 'S-000123',
  sale_type: 'pos',
  cashier_id: 'c',
  customer_name: 'أحمد علي',
  subtotal: total,
  discount: 0,
  tax_amount: 0,
  total,
  amount_paid: 20000,
  change_amount: 20000 - total,
  payment_method: 'cash',
  payment_status: 'paid',
  split_payments: [],
  items,
  created_at: '2026-12-16T10:30:00Z',
} as unknown as SaleDetail;

const i18n = initI18n('ar');
const heading = {
  name: 'صيدلية الشفاء',
  nameAr: '',
  license: '12345',
  phone: '0770 000 0000',
  address: 'بغداد — الكرادة',
  header: '',
  footer: '',
  printLogo: false,
  logo: null,
};
const root = createRoot(document.getElementById('root')!);
flushSync(() =>
  root.render(
    <I18nextProvider i18n={i18n}>
      <PosReceipt sale={SAMPLE_SALE} prefs={DEFAULT_RECEIPT_PREFS} cashier="سارة" vz={heading} />
    </I18nextProvider>,
  ),
);
// Printed once the page's faces are in, as the till prints once the sale is shown.
void document.fonts.ready.then(() => {
  document.title = 'receipt ready';
  // ?noprint: the browser scenario prints the page itself (page.pdf), after the frame is laid out.
  if (!new URLSearchParams(window.location.search).has('noprint')) printReceipt();
});
