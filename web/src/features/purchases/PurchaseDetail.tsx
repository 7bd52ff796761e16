// One purchase invoice and its life: a draft is edited, confirmed or deleted; a confirmed invoice
// is paid, scheduled, partly returned or taken back to draft; any invoice prints.
import { useCallback, useEffect, useRef, useState } from 'react';
import { CircleCheck, Pencil, Printer, Trash2, Undo2, Wallet, PackageMinus } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useParams } from 'react-router';

import { useAuth } from '../../lib/auth';
import { Button } from '../../components/Button';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { DecimalInput } from '../../components/DecimalInput';
import { Modal } from '../../components/Modal';
import { accountChoice } from '../../components/PaymentFields';
import { PrintableInvoice } from '../../components/PrintableInvoice';
import { Select } from '../../components/Select';
import { StatusBadge } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import { deletePurchaseDraft, getPaymentSchedules, getPurchaseInvoice, recordSupplierPayment, returnPurchaseToDraft } from '../../lib/api';
import type { PaymentSchedule, PurchaseInvoiceDetail } from '../../lib/commands.gen';
import { paymentMethodForAccount } from '../../lib/errors';
import { todayUtc } from '../../lib/format';
import { formatMoney, toMajor, toMinor } from '../../lib/money';
import { currentBranchId } from '../../lib/scope';
import { useSaving } from '../../lib/useSaving';
import { ConfirmPurchaseDialog } from './ConfirmPurchaseDialog';
import { PaymentSchedules } from './PaymentSchedules';
import { useConfirmChoices } from './useConfirmChoices';
import { PurchaseReturnDialog } from './PurchaseReturnDialog';
import { detailPaymentBadge, LINE_HEADINGS, statusBadge } from './purchasesModel';
import { DateField, MethodField, PurchaseHead } from './parts';
import './purchases.css';

type Dialog = 'confirm' | 'deleteDraft' | 'payInvoice' | 'returnToDraft' | 'return' | null;

interface InvoicePayment {
  account_id: string;
  payment_method: string;
  payment_date: string;
  notes: string;
}

export function PurchaseDetail() {
  const { t } = useTranslation();
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const { user } = useAuth();
  const { toast, showToast, showError } = useToast();
  const branchId = currentBranchId();
  const userId = user?.id ?? '';
  const [invoice, setInvoice] = useState<PurchaseInvoiceDetail | null>(null);
  const [schedules, setSchedules] = useState<PaymentSchedule[]>([]);
  const [loading, setLoading] = useState(true);
  const [round, setRound] = useState(0);
  const { accounts, dialogProps, confirm } = useConfirmChoices(branchId, 'PurchaseDetail', id);
  const [payment, setPayment] = useState<InvoicePayment>(() => ({ account_id: '', payment_method: 'cash', payment_date: todayUtc(), notes: '' }));
  const [payAmount, setPayAmount] = useState(0);
  const [dialog, setDialog] = useState<Dialog>(null);
  const { saving: busy, run } = useSaving(showError);
  const ticket = useRef(0);

  useEffect(() => {
    const mine = ++ticket.current;
    setLoading(true);
    Promise.all([getPurchaseInvoice(id), getPaymentSchedules(id)])
      .then(([inv, s]) => {
        if (mine !== ticket.current) return;
        setInvoice(inv);
        setSchedules(s);
      })
      .catch((e: unknown) => {
        if (mine !== ticket.current) return;
        setInvoice(null);
        showError(e);
      })
      .finally(() => mine === ticket.current && setLoading(false));
  }, [id, round, showError]);

  // The invoice payment form starts on the same first account as the confirm dialog.
  useEffect(() => {
    const first = accounts[0];
    if (first) setPayment((p) => ({ ...p, account_id: first.id, payment_method: paymentMethodForAccount(first) }));
  }, [accounts]);

  const reload = useCallback(() => setRound((n) => n + 1), []);

  // Only the first load of an invoice replaces the page: a reload after a change keeps the panels
  // mounted, so the toast a panel shows for its own change stays on screen.
  if (loading && invoice?.id !== id)
    return (
      <div className="app-card pur-card" data-testid="purchase-detail-loading">
        {t('common.loading')}
        {toast}
      </div>
    );
  if (!invoice)
    return (
      <div className="app-card pur-card">
        {t('common.error')}
        {toast}
      </div>
    );

  const remaining = invoice.total - invoice.amount_paid;
  const confirmed = invoice.status === 'confirmed';
  const status = statusBadge(invoice.status);
  const pay = detailPaymentBadge(invoice.payment_status);

  const removeDraft = async () => {
    try {
      await deletePurchaseDraft(invoice.id, userId);
      navigate('/purchases');
    } catch (e) {
      showError(e);
      setDialog(null);
    }
  };

  const backToDraft = async () => {
    try {
      await returnPurchaseToDraft(invoice.id, userId);
      showToast(t('purchases.returnToDraftSuccess'));
      reload();
    } catch (e) {
      showError(e);
    }
    setDialog(null);
  };

  const openPayment = () => {
    const first = accounts[0];
    setPayAmount(remaining);
    setPayment((p) => ({ ...p, payment_date: todayUtc(), account_id: first?.id ?? '', payment_method: paymentMethodForAccount(first) }));
    setDialog('payInvoice');
  };

  const payInvoice = () =>
    run(async () => {
      await recordSupplierPayment(invoice.supplier_id, userId, {
        invoice_id: invoice.id,
        amount: payAmount > 0 ? payAmount : remaining,
        payment_method: payment.payment_method,
        account_id: payment.account_id,
        payment_date: payment.payment_date,
        notes: payment.notes || null,
      });
      showToast(t('purchases.scheduleMarkedPaid'));
      setDialog(null);
      reload();
    });

  return (
    <div className="pur-screen" data-testid="purchase-detail">
      <PurchaseHead>
        <h1>{t('purchases.invoiceDetail')}</h1>
        <span className="pur-head-number" data-testid="invoice-number">
          {invoice.invoice_number}
        </span>
        {status && (
          <span data-testid="invoice-status">
            <StatusBadge variant={status.variant}>{t(status.key)}</StatusBadge>
          </span>
        )}
        {confirmed && pay && (
          <span data-testid="invoice-payment">
            <StatusBadge variant={pay.variant}>{t(pay.key)}</StatusBadge>
          </span>
        )}
        <div className="pur-head-actions">
          {invoice.status === 'draft' && (
            <>
              <Button variant="secondary" size="sm" onClick={() => navigate(`/purchases/${invoice.id}/edit`)} data-testid="edit-purchase">
                <Pencil size={15} aria-hidden="true" /> {t('purchases.editInvoice')}
              </Button>
              <Button size="sm" onClick={() => setDialog('confirm')} data-testid="confirm-purchase-open">
                <CircleCheck size={15} aria-hidden="true" /> {t('purchases.confirm')}
              </Button>
              <Button variant="danger" size="sm" onClick={() => setDialog('deleteDraft')} data-testid="delete-draft">
                <Trash2 size={15} aria-hidden="true" /> {t('purchases.deleteDraft')}
              </Button>
            </>
          )}
          {confirmed && (
            <Button variant="secondary" size="sm" onClick={() => setDialog('return')} data-testid="return-items">
              <PackageMinus size={15} aria-hidden="true" /> {t('purchases.returnItems')}
            </Button>
          )}
          {confirmed && invoice.payment_status !== 'paid' && (
            <Button size="sm" onClick={openPayment} data-testid="pay-invoice">
              <Wallet size={15} aria-hidden="true" /> {t('purchases.payInvoice')}
            </Button>
          )}
          {confirmed && invoice.payment_status === 'unpaid' && (
            <Button variant="secondary" size="sm" onClick={() => setDialog('returnToDraft')} data-testid="return-to-draft">
              <Undo2 size={15} aria-hidden="true" /> {t('purchases.returnToDraft')}
            </Button>
          )}
          <Button
            variant="secondary"
            size="sm"
            onClick={() => window.print()}
            aria-label={t('sales.printInvoice')}
            title={t('sales.printInvoice')}
            data-testid="print-purchase"
          >
            <Printer size={15} aria-hidden="true" />
          </Button>
        </div>
      </PurchaseHead>

      <div className="app-card pur-summary">
        <div>
          <span>{t('purchases.supplier')}</span>
          <strong title={invoice.supplier_name}>{invoice.supplier_name}</strong>
        </div>
        <div>
          <span>{t('purchases.date')}</span>
          <strong>{invoice.invoice_date}</strong>
        </div>
        <div>
          <span>{t('purchases.total')}</span>
          <strong data-testid="invoice-total">{formatMoney(invoice.total)}</strong>
        </div>
        <div>
          <span>{t('purchases.amountPaid')}</span>
          <strong data-testid="invoice-paid">{formatMoney(invoice.amount_paid)}</strong>
        </div>
        {confirmed && invoice.payment_status !== 'paid' ? (
          <div>
            <span>{t('purchases.amountRemaining')}</span>
            <strong className="pur-danger">{formatMoney(remaining)}</strong>
          </div>
        ) : (
          <div>
            <span>{t('purchases.discount')}</span>
            <strong>{formatMoney(invoice.discount)}</strong>
          </div>
        )}
      </div>

      <div className="app-card pur-card">
        <table className="pur-lines" data-testid="purchase-lines">
          <thead>
            <tr>
              <th>#</th>
              <th>{t('purchases.productName')}</th>
              {LINE_HEADINGS.map((k) => (
                <th key={k}>{t(k)}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {invoice.items.map((i, n) => (
              <tr key={i.id}>
                <td>{n + 1}</td>
                <td>{i.product_name}</td>
                <td>{i.batch_number || '—'}</td>
                <td>{i.expiry_date || '—'}</td>
                <td className="num">{i.quantity}</td>
                <td className="num">{formatMoney(i.unit_cost)}</td>
                <td className="num">{formatMoney(i.sale_price)}</td>
                <td className="num">{formatMoney(i.subtotal)}</td>
              </tr>
            ))}
          </tbody>
          <tfoot>
            <tr>
              <td colSpan={7}>{t('purchases.grandTotal')}</td>
              <td className="num">{formatMoney(invoice.total)}</td>
            </tr>
          </tfoot>
        </table>
        {invoice.notes && (
          <div className="pur-notes">
            <h2>{t('purchases.notes')}</h2>
            {invoice.notes}
          </div>
        )}
      </div>

      {confirmed && invoice.payment_status !== 'paid' && (
        <PaymentSchedules invoice={invoice} schedules={schedules} setSchedules={setSchedules} accounts={accounts} onReload={reload} />
      )}

      {dialog === 'confirm' && (
        <ConfirmPurchaseDialog
          {...dialogProps}
          detailed
          onConfirm={() => void confirm(invoice.id, userId, { showToast, showError, reload, close: () => setDialog(null) })}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog === 'payInvoice' && (
        <Modal
          title={t('purchases.payInvoiceTitle')}
          subtitle={`${t('purchases.payInvoiceMsg')} — ${formatMoney(remaining)}`}
          onClose={() => setDialog(null)}
          size="sm"
          testId="pay-invoice-dialog"
          footer={
            <>
              <Button variant="secondary" onClick={() => setDialog(null)}>
                {t('common.cancel')}
              </Button>
              <Button onClick={() => void payInvoice()} loading={busy} disabled={!payment.account_id} data-testid="confirm-pay">
                {t('purchases.confirmPay')}
              </Button>
            </>
          }
        >
          <div className="pur-form-grid">
            <DecimalInput
              id="pur-pay-amount"
              label={t('purchases.partialAmount')}
              value={toMajor(payAmount)}
              placeholder={formatMoney(remaining)}
              onChange={(v) => setPayAmount(toMinor(v))}
            />
            <Select
              id="pur-pay-invoice-account"
              label={t('purchases.payAccount')}
              value={payment.account_id}
              onChange={(e) => {
                const a = accounts.find((x) => x.id === e.target.value);
                setPayment({ ...payment, account_id: e.target.value, payment_method: paymentMethodForAccount(a) });
              }}
              options={accounts.map(accountChoice)}
            />
            <MethodField method={payment.payment_method} />
            <DateField label={t('purchases.payDate')} value={payment.payment_date} onChange={(day) => setPayment({ ...payment, payment_date: day })} />
            <label className="pur-field">
              {t('purchases.payNotes')}
              <input
                className="app-input"
                placeholder={t('common.optional')}
                value={payment.notes}
                onChange={(e) => setPayment({ ...payment, notes: e.target.value })}
              />
            </label>
          </div>
        </Modal>
      )}
      <ConfirmDialog
        open={dialog === 'deleteDraft'}
        title={t('purchases.deleteDraftTitle')}
        message={t('purchases.deleteDraftMsg')}
        onConfirm={() => void removeDraft()}
        onCancel={() => setDialog(null)}
      />
      <ConfirmDialog
        open={dialog === 'returnToDraft'}
        variant="primary"
        title={t('purchases.returnToDraftTitle')}
        message={t('purchases.returnToDraftMsg')}
        onConfirm={() => void backToDraft()}
        onCancel={() => setDialog(null)}
      />
      {confirmed && (
        <PurchaseReturnDialog
          invoice={invoice}
          accounts={accounts}
          open={dialog === 'return'}
          onClose={() => setDialog(null)}
          onDone={() => {
            setDialog(null);
            reload();
          }}
        />
      )}
      <PrintableInvoice
        type="purchase"
        invoiceNumber={invoice.invoice_number}
        date={invoice.invoice_date}
        partyName={invoice.supplier_name}
        partyLabel={t('purchases.supplier')}
        items={invoice.items}
        subtotal={invoice.subtotal}
        discount={invoice.discount}
        taxAmount={invoice.tax_amount}
        total={invoice.total}
        notes={invoice.notes}
        status={status ? t(status.key) : invoice.status}
      />
      {toast}
    </div>
  );
}
