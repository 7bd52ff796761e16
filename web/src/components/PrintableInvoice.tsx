// A full-page invoice, hidden on screen: the page's print rules show only this sheet. The sheet
// reads the pharmacy's name, contacts, footer and logo itself, once; failures leave them out.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { getTenantSettings, getVavaraziLogo } from '../lib/api';
import { formatMoney } from '../lib/money';
import { PlainTable } from './PlainTable';
import { EMPTY_HEADING, storeHeading, type StoreHeading } from '../lib/storeHeading';
import './controls.css';

export interface PrintableInvoiceItem {
  id?: string;
  product_name: string;
  batch_number?: string | null;
  expiry_date?: string | null;
  quantity: number;
  unit_cost?: number | null;
  unit_price?: number | null;
  subtotal: number;
}

export interface PrintableInvoiceProps {
  type: string;
  invoiceNumber: string;
  date: string;
  partyName: string;
  partyLabel: string;
  status?: string;
  paymentMethod?: string;
  notes?: string | null;
  items: PrintableInvoiceItem[];
  subtotal?: number | null;
  discount?: number | null;
  taxAmount?: number | null;
  total: number;
}

interface Sheet extends StoreHeading {
  logo: string | null;
}

export function PrintableInvoice(p: PrintableInvoiceProps) {
  const { t } = useTranslation();
  const [sheet, setSheet] = useState<Sheet>({ ...EMPTY_HEADING, logo: null });
  useEffect(() => {
    let live = true;
    getTenantSettings()
      .then((s) => live && setSheet((x) => ({ ...x, ...storeHeading(s) })))
      .catch(() => undefined);
    getVavaraziLogo()
      .then((logo) => live && typeof logo === 'string' && logo && setSheet((x) => ({ ...x, logo })))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  const purchase = p.type === 'purchase';
  const money = (v: number) => `${formatMoney(v)} ${t('common.currency')}`;
  const name = sheet.name || t('pos.receiptVavaraziName');
  return (
    <div className="print-invoice" data-testid="printable-invoice">
      <div className="print-invoice-head">
        <div>
          {sheet.logo && <img src={sheet.logo} alt={t('common.logo')} className="print-invoice-logo" />}
          <div className="print-invoice-name">{name}</div>
          {sheet.nameAr && <div>{sheet.nameAr}</div>}
          {sheet.address && <div>{sheet.address}</div>}
          {sheet.phone && <div>{sheet.phone}</div>}
        </div>
        <div className="print-invoice-meta">
          <div className="print-invoice-caption">Invoice / فاتورة</div>
          <div>{p.invoiceNumber}</div>
          <div>{p.date}</div>
          {p.status && <div>{p.status}</div>}
        </div>
      </div>
      <div className="print-invoice-party">
        <span>{`${p.partyLabel}: ${p.partyName}`}</span>
        {p.paymentMethod && <span>{`${t('sales.paymentMethod')}: ${p.paymentMethod}`}</span>}
      </div>
      <PlainTable
        className="print-invoice-table"
        headers={[
          '#',
          t('purchases.productName'),
          ...(purchase ? [t('purchases.batchNumber'), t('purchases.expiryDate')] : []),
          t('purchases.qty'),
          purchase ? t('purchases.costPrice') : t('pos.price'),
          t('purchases.lineTotal'),
        ]}
      >
        {p.items.map((i, n) => (
          <tr key={i.id ?? n}>
            <td>{n + 1}</td>
            <td>{i.product_name}</td>
            {purchase && <td>{i.batch_number || '—'}</td>}
            {purchase && <td>{i.expiry_date || '—'}</td>}
            <td>{i.quantity}</td>
            <td>{formatMoney(i.unit_cost ?? i.unit_price ?? 0)}</td>
            <td>{formatMoney(i.subtotal)}</td>
          </tr>
        ))}
      </PlainTable>
      <div className="print-invoice-totals">
        {p.subtotal !== undefined && p.subtotal !== null && (
          <div>
            <span>{t('pos.subtotal')}</span>
            <span>{money(p.subtotal)}</span>
          </div>
        )}
        {(p.discount ?? 0) > 0 && (
          <div>
            <span>{t('purchases.discount')}</span>
            <span>{`-${money(p.discount ?? 0)}`}</span>
          </div>
        )}
        {(p.taxAmount ?? 0) > 0 && (
          <div>
            <span>{t('purchases.vat')}</span>
            <span>{money(p.taxAmount ?? 0)}</span>
          </div>
        )}
        <div className="print-invoice-grand">
          <span>{t('purchases.grandTotal')}</span>
          <span>{money(p.total)}</span>
        </div>
      </div>
      {p.notes && <div className="print-invoice-notes">{`${t('purchases.notes')}: ${p.notes}`}</div>}
      <div className="print-invoice-foot">
        <div>{sheet.footer || name}</div>
        <div>{t('common.thanksForDealing')}</div>
      </div>
    </div>
  );
}
