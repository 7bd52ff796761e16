// The 80 mm receipt of one sale. Hidden on screen; printReceipt copies it into a frame of its own.
// Every value is a text node: notes, header and footer keep their line breaks through CSS.
import { useTranslation } from 'react-i18next';

import type { SaleDetail } from '../../lib/commands.gen';
import { formatMoney } from '../../lib/money';
import type { StoreHeading } from '../../lib/storeHeading';
import { paymentLabel, receiptFigures, type ReceiptPreferences } from './receipt';
import { localDateTime } from './sessionView';

export interface ReceiptVavarazi extends StoreHeading {
  logo: string | null;
}

export function PosReceipt({ sale, prefs, cashier, vz }: { sale: SaleDetail; prefs: ReceiptPreferences; cashier: string; vz: ReceiptVavarazi }) {
  const { t } = useTranslation();
  const f = receiptFigures(sale, prefs.showPaymentBreakdown, t);
  const dash = <div className="border-t border-dashed border-black my-2" />;
  return (
    <div className="print-receipt hidden" data-testid="pos-receipt">
      <div className="text-center">
        {vz.printLogo && vz.logo && <img src={vz.logo} alt="" />}
        <div className="font-bold">{vz.name || t('pos.receiptVavaraziName')}</div>
        {vz.nameAr && <div>{vz.nameAr}</div>}
        {vz.license && <div className="text-xs opacity-70">{`${t('pos.receiptLicense')}: ${vz.license}`}</div>}
        {vz.address && <div className="text-xs opacity-70">{vz.address}</div>}
        {vz.phone && <div className="text-xs opacity-70">{vz.phone}</div>}
        {vz.header && <div className="whitespace-pre-line mt-1">{vz.header}</div>}
      </div>
      {dash}
      <div className="flex justify-between">
        <span className="font-bold">{sale.sale_number}</span>
        <span>{localDateTime(sale.created_at)}</span>
      </div>
      {prefs.showCashier && cashier && <div>{`${t('pos.cashier')}: ${cashier}`}</div>}
      {prefs.showCustomer && sale.customer_name && <div>{`${t('pos.customer')}: ${sale.customer_name}`}</div>}
      {prefs.showNotes && sale.notes && <div className="whitespace-pre-line">{`${t('pos.notes')}: ${sale.notes}`}</div>}
      {dash}
      <table className={prefs.compactMode ? 'w-full text-[9px]' : 'w-full text-[10px]'}>
        <thead>
          <tr className="border-b border-black">
            <th className="text-right">{t('pos.product')}</th>
            <th className="text-center">{t('pos.qty')}</th>
            <th className="text-left">{t('pos.price')}</th>
            <th className="text-left">{t('pos.total')}</th>
          </tr>
        </thead>
        <tbody>
          {sale.items.map((i) => (
            <tr key={i.id} className="border-b border-dotted border-gray-300">
              <td className="text-right receipt-name">{i.product_name || '—'}</td>
              <td className="text-center">{i.quantity}</td>
              <td className="text-left tabular-nums">{formatMoney(i.unit_price)}</td>
              <td className="text-left tabular-nums">{formatMoney(i.subtotal)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {dash}
      {f.before.map((l) => (
        <div key={l.kind} className="flex justify-between">
          <span>{l.label}</span>
          <span className="tabular-nums">{`${l.negative ? '-' : ''}${formatMoney(l.amount)}`}</span>
        </div>
      ))}
      <div className="flex justify-between font-bold border-double py-0.5">
        <span>{t('pos.grandTotal')}</span>
        <span className="tabular-nums">{formatMoney(sale.total)}</span>
      </div>
      <div className="flex justify-between">
        <span>{paymentLabel(sale.payment_method, sale.payment_method_name, t)}</span>
        {sale.amount_paid !== null && sale.amount_paid !== undefined && <span>{`${t('pos.paid')}: ${formatMoney(sale.amount_paid)}`}</span>}
      </div>
      {f.after.map((l, i) => (
        <div key={`${l.kind}-${i}`} className="flex justify-between">
          <span>{l.label}</span>
          <span className="tabular-nums">{formatMoney(l.amount)}</span>
        </div>
      ))}
      {dash}
      <div className="text-center text-xs opacity-70 whitespace-pre-line">{vz.footer || t('pos.receiptFooter')}</div>
    </div>
  );
}
