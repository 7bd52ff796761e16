// Sends part of a confirmed invoice's received stock back to the supplier: one quantity per batch
// still holding stock, a date, a reason and an optional account that takes the refund.
import { DayField } from '../../components/DayInput';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { useAuth } from '../../lib/auth';
import { Input } from '../../components/Input';
import { Modal, SaveCancelFooter } from '../../components/Modal';
import { Select } from '../../components/Select';
import { useToast } from '../../components/Toast';
import { PlainTable } from '../../components/PlainTable';
import { createPurchaseReturn, getInvoiceBatches } from '../../lib/api';
import type { Account, PurchaseInvoiceDetail, StockBatch } from '../../lib/commands.gen';
import { shownName, todayUtc } from '../../lib/format';
import { formatMoney } from '../../lib/money';
import { useAuditLog } from '../../lib/useAuditLog';
import { useSaving } from '../../lib/useSaving';
import { clampReturnQty, returnRecord, returnTotal } from './returnModel';
import './purchasePanels.css';

export interface PurchaseReturnDialogProps {
  invoice: Pick<PurchaseInvoiceDetail, 'id' | 'invoice_number' | 'items'>;
  accounts: Pick<Account, 'id' | 'name'>[];
  open: boolean;
  onClose: () => void;
  onDone: () => void;
}

export function PurchaseReturnDialog({ invoice, accounts, open, onClose, onDone }: PurchaseReturnDialogProps) {
  const { t } = useTranslation();
  const { user } = useAuth();
  const { log } = useAuditLog();
  const { toast, showToast, showError } = useToast();
  const [batches, setBatches] = useState<StockBatch[] | null>(null);
  const [qty, setQty] = useState<Record<string, number>>({});
  const [date, setDate] = useState('');
  const [reason, setReason] = useState('');
  const [accountId, setAccountId] = useState('');
  const { saving, run } = useSaving(showError);

  // Every opening starts a fresh form from the batches as they are now.
  useEffect(() => {
    if (!open) {
      setBatches(null);
      return;
    }
    let live = true;
    getInvoiceBatches(invoice.id).then(
      (all) => {
        if (!live) return;
        setBatches(all.filter((b) => b.quantity_current > 0));
        setQty({});
        setDate(todayUtc());
        setReason('');
        setAccountId(accounts[0]?.id ?? '');
      },
      (e: unknown) => {
        if (!live) return;
        showError(e);
        onClose();
      },
    );
    return () => {
      live = false;
    };
    // The accounts and onClose of the opening moment are the ones that count.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, invoice.id]);

  const submit = async () => {
    if (!batches || !user) return;
    const data = returnRecord(batches, qty, { date, reason, accountId });
    if (!data) return showToast(t('purchases.returnNoItems'), 'danger');
    await run(async () => {
      await createPurchaseReturn(invoice.id, user.id, data);
      void log('return', 'purchase_invoice', invoice.id, reason);
      showToast(t('purchases.returnSuccess'));
      onClose();
      onDone();
    });
  };

  const total = batches ? returnTotal(batches, qty) : 0;
  return (
    <>
      {open && batches && (
        <Modal
          title={t('purchases.returnTitle')}
          subtitle={invoice.invoice_number}
          onClose={onClose}
          size="lg"
          testId="purchase-return-dialog"
          footer={
            <SaveCancelFooter
              onCancel={onClose}
              onSave={() => void submit()}
              saving={saving}
              saveVariant="danger"
              saveLabel={t('purchases.returnConfirm')}
              saveTestId="purchase-return-confirm"
            />
          }
        >
          <div className="pp-return-fields">
            <DayField id="return-date" label={t('purchases.returnDate')} value={date} onChange={(day) => setDate(day)} />
            <Select
              id="return-account"
              label={t('purchases.returnAccount')}
              value={accountId}
              onChange={(e) => setAccountId(e.target.value)}
              options={[{ value: '', label: t('common.none') }, ...accounts.map((a) => ({ value: a.id, label: shownName(a) }))]}
            />
            <div className="pp-wide">
              <Input
                id="return-reason"
                label={t('purchases.returnReason')}
                placeholder={t('purchases.returnReasonPlaceholder')}
                value={reason}
                onChange={(e) => setReason(e.target.value)}
              />
            </div>
          </div>
          {batches.length === 0 ? (
            <div className="pp-muted">{t('warehouse.inventory.emptyBatches')}</div>
          ) : (
            <PlainTable
              className="plain-table"
              testId="purchase-return-lines"
              headers={[t('purchases.productName'), t('purchases.batchNumber'), t('purchases.returnAvailableQty'), t('purchases.returnQty')]}
            >
              {batches.map((b) => (
                <tr key={b.id} data-batch-id={b.id}>
                  <td>{b.product_name_ar || b.product_name}</td>
                  <td>{b.batch_number || '—'}</td>
                  <td className="tabular-nums">{b.quantity_current}</td>
                  <td>
                    <input
                      className="app-input pp-qty tabular-nums"
                      type="number"
                      inputMode="numeric"
                      min={0}
                      max={b.quantity_current}
                      step={1}
                      value={qty[b.id] ?? 0}
                      aria-label={t('purchases.returnQty')}
                      onChange={(e) => setQty((q) => ({ ...q, [b.id]: clampReturnQty(e.target.value, b.quantity_current) }))}
                    />
                  </td>
                </tr>
              ))}
            </PlainTable>
          )}
          {total > 0 && (
            <div className="pp-total" data-testid="purchase-return-total">
              {`${t('purchases.returnTotal')}: ${formatMoney(total)}`}
            </div>
          )}
        </Modal>
      )}
      {toast}
    </>
  );
}
