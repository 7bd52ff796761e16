// Invoice sales of the branch (made outside a cash session) with their paid and due amounts, and
// the customers list as a second tab.
import { DayInput } from '../../components/DayInput';
import { useEffect, useRef, useState } from 'react';
import { FileText, Printer, Receipt, Users } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { Button, IconAction } from '../../components/Button';
import { ChoiceButtons } from '../../components/ChoiceButtons';
import { DataTable, type Column } from '../../components/DataTable';
import { ListState } from '../../components/ListState';
import { PrintableInvoice } from '../../components/PrintableInvoice';
import { ScreenHeader } from '../../components/ScreenHeader';
import { StatCard, StatCards } from '../../components/StatCard';
import { StatusBadge, type BadgeVariant } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import { getInvoiceSales, getSaleDetail } from '../../lib/api';
import type { InvoiceSaleRow, SaleDetail } from '../../lib/commands.gen';
import { errorText } from '../../lib/errors';
import { shownName } from '../../lib/format';
import { currentBranchId } from '../../lib/scope';
import { CustomersList } from './CustomersList';
import { InvoiceSaleForm } from './InvoiceSaleForm';
import { groupedMoney, methodText, salesCards, statusChip, viewerLocale } from './salesModel';
import './sales.css';

// The customer by the one name rule; a walk-in sale has none.
const customerShown = (r: InvoiceSaleRow) => (r.customer_name ? shownName({ name: r.customer_name, name_ar: r.customer_name_ar }) : '');

// Printing goes through the page: this screen holds no receipt, so the invoice sheet prints.
function printPage() {
  window.print();
}

export function Sales() {
  const { t, i18n } = useTranslation();
  const { toast, showToast } = useToast();
  const locale = viewerLocale(i18n.language);
  const money = (v: number) => groupedMoney(v, locale);
  const [tab, setTab] = useState<'invoices' | 'customers'>('invoices');
  const [rows, setRows] = useState<InvoiceSaleRow[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const [formOpen, setFormOpen] = useState(false);
  const [status, setStatus] = useState('');
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const [round, setRound] = useState(0);
  const [printing, setPrinting] = useState<{ sale: SaleDetail; party: string } | null>(null);
  const ticket = useRef(0);
  const branchId = currentBranchId();

  useEffect(() => {
    const mine = ++ticket.current;
    setLoading(true);
    getInvoiceSales(branchId, undefined, status, from, to)
      .then((r) => mine === ticket.current && setRows(r))
      .catch((e: unknown) => mine === ticket.current && setError(errorText(e, t('common.error'))))
      .finally(() => mine === ticket.current && setLoading(false));
  }, [branchId, status, from, to, round, t]);

  const print = async (row: InvoiceSaleRow) => {
    try {
      const sale = await getSaleDetail(row.id);
      setPrinting({ sale, party: sale.customer_id ? customerShown(row) : t('sales.walkIn') });
      window.setTimeout(printPage, 200);
    } catch (e) {
      setError(errorText(e, t('common.error')));
    }
  };

  const c = salesCards(rows);
  const columns: Column<InvoiceSaleRow>[] = [
    { key: 'no', header: t('sales.invoiceNumber'), cell: (r) => <strong>{r.sale_number}</strong> },
    { key: 'customer', header: t('sales.customer'), cell: (r) => customerShown(r) || <em className="sales-muted">{t('sales.walkIn')}</em> },
    { key: 'date', header: t('sales.date'), cell: (r) => (r.created_at ? r.created_at.slice(0, 10) : '—') },
    { key: 'items', header: t('sales.items'), cell: (r) => r.items_count },
    { key: 'total', header: t('sales.total'), cell: (r) => <strong className="tabular-nums">{money(r.total)}</strong> },
    { key: 'paid', header: t('sales.amountPaid'), cell: (r) => <span className="sales-ok tabular-nums">{money(r.amount_paid)}</span> },
    {
      key: 'due',
      header: t('sales.balanceDue'),
      cell: (r) => (r.balance_due > 0 ? <span className="sales-bad tabular-nums">{money(r.balance_due)}</span> : '—'),
    },
    { key: 'method', header: t('sales.method'), cell: (r) => methodText(r.payment_method, t) },
    {
      key: 'status',
      header: t('sales.status'),
      cell: (r) => {
        const s = statusChip(r.payment_status, t);
        return <StatusBadge variant={s.tone as BadgeVariant}>{s.text}</StatusBadge>;
      },
    },
    { key: 'by', header: t('sales.by'), cell: (r) => <small>{r.cashier_name}</small> },
  ];

  return (
    <div className="sales-screen">
      <ScreenHeader icon={<FileText size={22} aria-hidden="true" />} title={t('sales.title')} subtitle={t('sales.subtitle')}>
        <div className="sales-tabs">
          <ChoiceButtons
            look="sales-tab"
            choices={(
              [
                { key: 'invoices', Icon: Receipt, label: t('sales.invoicesTab') },
                { key: 'customers', Icon: Users, label: t('customers.title') },
              ] as const
            ).map(({ key, Icon, label }) => ({
              key,
              label: (
                <>
                  <Icon size={16} aria-hidden="true" /> {label}
                </>
              ),
              testId: `tab-${key}`,
            }))}
            value={tab}
            onChange={setTab}
          />
          {tab === 'invoices' && (
            <Button onClick={() => setFormOpen(true)} data-testid="new-invoice">
              {t('sales.newInvoice')}
            </Button>
          )}
        </div>
      </ScreenHeader>
      {tab === 'customers' ? (
        <CustomersList />
      ) : (
        <>
          <div className="sales-cards">
            <StatCards>
              <div className="sales-card">
                <StatCard label={t('sales.totalInvoiced')} value={money(c.invoiced)} testId="card-invoiced" />
                <small>{`${c.count} ${t('sales.invoices')}`}</small>
              </div>
              <div className="sales-card sales-ok">
                <StatCard label={t('sales.totalCollected')} value={money(c.collected)} testId="card-collected" />
                <small>{t('sales.amountReceived')}</small>
              </div>
              <div className="sales-card sales-bad">
                <StatCard label={t('sales.outstanding')} value={money(c.outstanding)} testId="card-outstanding" />
                <small>{`${c.unpaidCount} ${t('sales.unpaid')}`}</small>
              </div>
              <div className="sales-card">
                <StatCard label={t('sales.collectionRate')} value={c.rate} testId="card-rate" />
                <small>{t('sales.ofInvoiced')}</small>
              </div>
            </StatCards>
          </div>
          <div className="app-card sales-filters">
            <label>
              {t('sales.filterStatus')}
              <select className="app-input" value={status} onChange={(e) => setStatus(e.target.value)} data-testid="filter-status">
                <option value="">{t('sales.all')}</option>
                <option value="paid">{t('sales.paid')}</option>
                <option value="credit">{t('sales.credit')}</option>
                <option value="partial">{t('sales.partial')}</option>
              </select>
            </label>
            <label>
              {t('sales.from')}
              <DayInput className="app-input" value={from} onChange={(day) => setFrom(day)} />
            </label>
            <label>
              {t('sales.to')}
              <DayInput className="app-input" value={to} onChange={(day) => setTo(day)} />
            </label>
            <Button
              variant="secondary"
              onClick={() => {
                setStatus('');
                setFrom('');
                setTo('');
              }}
            >
              {t('sales.clear')}
            </Button>
          </div>
          {error && <div className="sales-error">{error}</div>}
          <ListState
            loading={loading}
            empty={rows.length === 0}
            emptyTitle={t('sales.noInvoices')}
            emptyAction={
              <button type="button" className="sales-link" onClick={() => setFormOpen(true)}>
                {t('sales.createFirst')}
              </button>
            }
          >
            <DataTable
              columns={columns}
              rows={rows}
              rowKey={(r) => r.id}
              className="app-card"
              testId="invoice-sales"
              actions={{
                header: '',
                render: (r) => (
                  <IconAction label={t('sales.printInvoice')} onClick={() => void print(r)}>
                    <Printer size={16} aria-hidden="true" />
                  </IconAction>
                ),
              }}
            />
          </ListState>
        </>
      )}
      {formOpen && (
        <InvoiceSaleForm
          onClose={() => setFormOpen(false)}
          onSaved={(saleNumber) => {
            setFormOpen(false);
            showToast(t('sales.invoiceSaved', { number: saleNumber }));
            setRound((n) => n + 1);
          }}
        />
      )}
      {printing && (
        <PrintableInvoice
          type="sale"
          invoiceNumber={printing.sale.sale_number}
          date={printing.sale.created_at}
          partyName={printing.party}
          partyLabel={t('sales.customer')}
          items={printing.sale.items.map((i) => ({
            id: i.id,
            product_name: i.product_name ?? '',
            batch_number: i.batch_number,
            quantity: i.quantity,
            unit_price: i.unit_price,
            subtotal: i.subtotal,
          }))}
          subtotal={printing.sale.subtotal}
          discount={printing.sale.discount}
          taxAmount={printing.sale.tax_amount}
          total={printing.sale.total}
          notes={printing.sale.notes}
          status={printing.sale.payment_status}
          paymentMethod={printing.sale.payment_method}
        />
      )}
      {toast}
    </div>
  );
}
