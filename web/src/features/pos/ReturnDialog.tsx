// A return against a sale's number: look the sale up, choose quantities up to what was sold,
// refund in cash or by transfer.
import { useState } from 'react';
import { Minus, Plus, Search } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { ChoiceButtons } from '../../components/ChoiceButtons';
import { Modal, SaveCancelFooter } from '../../components/Modal';
import { createReturn, getSaleByNumber } from '../../lib/api';
import type { PosSession, SaleDetail } from '../../lib/commands.gen';
import { errorText } from '../../lib/errors';
import { formatMoney } from '../../lib/money';
import { useSaving } from '../../lib/useSaving';
import { localDateTime } from './sessionView';

export function returnPlan(sale: SaleDetail, qty: Record<string, number>) {
  const items = sale.items
    .filter((i) => (qty[i.id] ?? 0) > 0)
    .map((i) => ({ sale_item_id: i.id, product_id: i.product_id, batch_id: i.batch_id ?? '', quantity: qty[i.id], unit_price: i.unit_price }));
  const full = sale.items.every((i) => (qty[i.id] ?? 0) === i.quantity);
  const total = sale.items.reduce((s, i) => s + (qty[i.id] ?? 0) * i.unit_price, 0);
  return { items, returnType: full ? 'full' : 'partial', total };
}

export function ReturnDialog({
  session,
  userId,
  onClose,
  onDone,
}: {
  session: PosSession | null;
  userId: string;
  onClose: () => void;
  onDone: () => Promise<void>;
}) {
  const { t } = useTranslation();
  const [number, setNumber] = useState('');
  const [error, setError] = useState('');
  const [sale, setSale] = useState<SaleDetail | null>(null);
  const [qty, setQty] = useState<Record<string, number>>({});
  const [refund, setRefund] = useState<'cash' | 'bank_transfer'>('cash');
  const [reason, setReason] = useState('');
  const { saving, run } = useSaving((e) => setError(errorText(e, t('common.error'))));

  const lookup = async () => {
    const n = number.trim();
    if (!n) return;
    try {
      const s = await getSaleByNumber(n);
      setSale(s);
      setQty(Object.fromEntries(s.items.map((i) => [i.id, 0])));
      setError('');
    } catch {
      setError(t('pos.returnNotFound', { number: n }));
    }
  };

  const plan = sale ? returnPlan(sale, qty) : null;

  const confirm = () => {
    if (!sale || !plan) return;
    if (plan.items.length === 0) {
      setError(t('pos.noItemsToReturn'));
      return;
    }
    void run(async () => {
      await createReturn(
        { saleId: sale.id, sessionId: session?.id ?? null, returnType: plan.returnType, refundMethod: refund, reason: reason || null, items: plan.items },
        userId,
      );
      try {
        await onDone();
      } catch {
        // The reload reports its own failure.
      }
      onClose();
    });
  };

  return (
    <Modal
      title={t('pos.createReturn')}
      onClose={onClose}
      testId="return-dialog"
      footer={
        sale ? (
          <SaveCancelFooter
            onCancel={onClose}
            onSave={confirm}
            saving={saving}
            saveLabel={t('pos.confirmReturn')}
            saveDisabled={(plan?.total ?? 0) === 0}
            saveTestId="return-confirm"
          />
        ) : undefined
      }
    >
      <div onKeyDown={(e) => e.key === 'Escape' && onClose()}>
        {error && (
          <div className="pos-error-box" data-testid="return-error">
            {error}
          </div>
        )}
        {!sale ? (
          <div>
            <label className="field-label" htmlFor="return-number">
              {t('pos.returnNumberHint')}
            </label>
            <div className="pos-row">
              <input
                id="return-number"
                className="app-input"
                autoFocus
                placeholder={t('pos.lookupSaleHint')}
                value={number}
                onChange={(e) => {
                  setNumber(e.target.value);
                  setError('');
                }}
                onKeyDown={(e) => e.key === 'Enter' && void lookup()}
              />
              <Button onClick={() => void lookup()} aria-label={t('common.search')}>
                <Search size={16} aria-hidden="true" />
              </Button>
            </div>
          </div>
        ) : (
          <div className="pos-return">
            <div className="pos-row pos-box">
              <span className="pos-strong">{sale.sale_number}</span>
              <span>{localDateTime(sale.created_at)}</span>
              <button
                type="button"
                className="pos-link"
                onClick={() => {
                  setSale(null);
                  setError('');
                }}
              >
                {t('common.back')}
              </button>
            </div>
            {sale.items.map((i) => {
              const q = qty[i.id] ?? 0;
              return (
                <div key={i.id} className="pos-box" data-testid="return-item">
                  <div className="pos-strong">{i.product_name}</div>
                  <div className="pos-muted pos-small">{`${t('pos.maxReturnQty')}: ${i.quantity}`}</div>
                  <div className="pos-row">
                    <span>{`${t('pos.returnQty')}:`}</span>
                    <span className="pos-qty">
                      <button type="button" className="pos-qty-btn" aria-label="-" onClick={() => setQty({ ...qty, [i.id]: Math.max(0, q - 1) })}>
                        <Minus size={14} aria-hidden="true" />
                      </button>
                      <span className="pos-qty-value">{q}</span>
                      <button
                        type="button"
                        className="pos-qty-btn"
                        aria-label="+"
                        data-testid="return-plus"
                        onClick={() => setQty({ ...qty, [i.id]: Math.min(i.quantity, q + 1) })}
                      >
                        <Plus size={14} aria-hidden="true" />
                      </button>
                    </span>
                    <span>{`= ${formatMoney(q * i.unit_price)}`}</span>
                  </div>
                </div>
              );
            })}
            <div className="pos-caption">{t('pos.refundMethod')}</div>
            <div className="pos-methods">
              <ChoiceButtons
                look="pos-method"
                choices={[
                  { key: 'cash', label: t('pos.cash') },
                  { key: 'bank_transfer', label: t('pos.bankTransfer') },
                ]}
                value={refund}
                onChange={setRefund}
              />
            </div>
            <label className="field-label">
              {t('pos.returnReason')}
              <input className="app-input" value={reason} onChange={(e) => setReason(e.target.value)} />
            </label>
            {plan && plan.total > 0 && (
              <div className="pos-box pos-row">
                <span>{t('pos.totalReturns')}</span>
                <span className="pos-strong">{formatMoney(plan.total)}</span>
              </div>
            )}
          </div>
        )}
      </div>
    </Modal>
  );
}
