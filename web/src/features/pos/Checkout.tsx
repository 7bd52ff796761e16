// The right-hand column: totals, discount, payment method, customer and credit, split and cash
// payment, notes and the complete button.
import { useState } from 'react';
import { AlertTriangle, ChevronDown, Plus, X } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { choiceClass } from '../../components/ChoiceButtons';
import { DecimalInput } from '../../components/DecimalInput';
import { createCustomer } from '../../lib/api';
import type { Customer, PaymentMethod } from '../../lib/commands.gen';
import { formatMoney, toMajor, toMinor } from '../../lib/money';
import { useOutsidePress } from '../../lib/useOutsidePress';
import { useSaving } from '../../lib/useSaving';
import type { PosCartState } from './cartState';
import { barTone, creditBox, discountFromInput, quickAmounts, type Figures } from './checkout';
import { NumberPad } from './NumberPad';

const display = (c: Customer) => c.name_ar || c.name || '';

export function bankMethods(methods: PaymentMethod[]): PaymentMethod[] {
  return methods.filter((m) => m.method_type === 'bank_transfer' && m.is_active);
}

function CustomerSection({
  cart,
  customers,
  total,
  canAddCustomer,
  onEdit,
  onCustomersChanged,
}: {
  cart: PosCartState;
  customers: Customer[];
  total: number;
  canAddCustomer: boolean;
  onEdit: (p: Partial<PosCartState>) => void;
  onCustomersChanged: () => void;
}) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState('');
  const [phone, setPhone] = useState('');
  // A refused quick-add says nothing: the cashier can retry from the customers screen.
  const { saving, run } = useSaving(() => undefined);
  const box = useOutsidePress<HTMLDivElement>(open, () => setOpen(false));
  const q = cart.customerSearch.trim().toLowerCase();
  const list = customers.filter((c) => !q || display(c).toLowerCase().includes(q) || (c.phone ?? '').toLowerCase().includes(q));
  const chosen = customers.find((c) => c.id === cart.selectedCustomerId);
  const credit = chosen ? creditBox(chosen.current_balance, chosen.credit_limit, total) : null;

  const quickAdd = () =>
    void run(async () => {
      await createCustomer({ name: name.trim(), credit_limit: 0, phone: phone.trim() || null });
      setName('');
      setPhone('');
      setAdding(false);
      onCustomersChanged();
    });

  return (
    <div className="pos-section" data-testid="pos-customer">
      <div className="pos-caption">{t('customers.title')}</div>
      <input
        className="app-input"
        placeholder={t('common.search')}
        value={cart.customerSearch}
        onChange={(e) => onEdit({ customerSearch: e.target.value })}
        data-testid="pos-customer-search"
      />
      <div className="pos-select" ref={box}>
        <button type="button" className="pos-select-btn" onClick={() => setOpen((o) => !o)} data-testid="pos-customer-select">
          {chosen ? <span>{display(chosen)}</span> : <span className="pos-muted">{t('pos.chooseCustomer')}</span>}
          {chosen && (
            <span
              role="button"
              aria-label="×"
              className="pos-clear-x"
              onClick={(e) => {
                e.stopPropagation();
                onEdit({ selectedCustomerId: '' });
              }}
            >
              <X size={14} aria-hidden="true" />
            </span>
          )}
          <ChevronDown size={14} aria-hidden="true" />
        </button>
        {open && (
          <div className="pos-select-list">
            {list.length === 0 ? (
              <div className="pos-muted">{t('pos.noMatchingCustomers')}</div>
            ) : (
              list.map((c) => (
                <button
                  key={c.id}
                  type="button"
                  className="pos-select-item"
                  onClick={() => {
                    onEdit({ selectedCustomerId: c.id });
                    setOpen(false);
                  }}
                >
                  <span>{display(c)}</span>
                  <span className="pos-muted">{`${formatMoney(c.current_balance)} / ${formatMoney(c.credit_limit)}`}</span>
                </button>
              ))
            )}
          </div>
        )}
      </div>
      {canAddCustomer && (
        <button type="button" className="pos-link" onClick={() => setAdding((a) => !a)} data-testid="pos-add-customer">
          <Plus size={14} aria-hidden="true" /> {t('customers.addCustomer')}
        </button>
      )}
      {canAddCustomer && adding && (
        <div className="pos-quick-add">
          <input className="app-input" placeholder={`${t('customers.name')} *`} value={name} onChange={(e) => setName(e.target.value)} />
          <input className="app-input" dir="ltr" placeholder={t('customers.phone')} value={phone} onChange={(e) => setPhone(e.target.value)} />
          <Button size="sm" onClick={quickAdd} disabled={saving || name.trim() === ''}>
            {saving ? t('common.loading') : t('common.save')}
          </Button>
        </div>
      )}
      {credit && (
        <div className="pos-credit" data-testid="pos-credit">
          <div className="pos-row">
            <span>{`${t('pos.creditRemaining')}:`}</span>
            <span className={credit.exceeded ? 'pos-bad' : 'pos-ok'}>{formatMoney(credit.available)}</span>
          </div>
          <div className="pos-bar">
            <div className={`pos-bar-fill pos-bar-${barTone(credit.usePct)}`} style={{ width: `${credit.usePct}%` }} />
          </div>
          {credit.exceeded && (
            <div className="pos-bad">
              <AlertTriangle size={14} aria-hidden="true" /> {t('pos.creditExceeded', { amount: formatMoney(credit.over) })}
            </div>
          )}
        </div>
      )}
    </div>
  );
}

export function Checkout({
  cart,
  figures,
  customers,
  methods,
  saving,
  padActive,
  canAddCustomer,
  onEdit,
  onComplete,
  onCustomersChanged,
}: {
  cart: PosCartState;
  figures: Figures;
  customers: Customer[];
  methods: PaymentMethod[];
  saving: boolean;
  padActive: boolean;
  canAddCustomer: boolean;
  onEdit: (p: Partial<PosCartState>) => void;
  onComplete: () => void;
  onCustomersChanged: () => void;
}) {
  const { t } = useTranslation();
  const f = figures;
  const banks = bankMethods(methods);
  const m = cart.paymentMethod;
  const methodButton = (label: string, active: boolean, patch: Partial<PosCartState>, testId: string) => (
    <button key={testId} type="button" className={choiceClass('pos-method', active)} onClick={() => onEdit(patch)} data-testid={testId}>
      {label}
    </button>
  );
  return (
    <div className="app-card pos-checkout" data-testid="pos-checkout">
      <div className="pos-totals">
        {cart.cartDiscount > 0 && (
          <>
            <div className="pos-row">
              <span>{t('pos.subtotal')}</span>
              <span>{formatMoney(f.subtotal)}</span>
            </div>
            <div className="pos-row">
              <span>{t('pos.discount')}</span>
              <span>{`-${formatMoney(cart.cartDiscount)}`}</span>
            </div>
          </>
        )}
        <div className="pos-total-row">
          <div>
            <div className="pos-caption">{t('pos.grandTotal')}</div>
            <div className="pos-grand" data-testid="pos-total">
              {formatMoney(f.total)}
            </div>
          </div>
          <div className="pos-discount">
            <button
              type="button"
              className="pos-chip"
              onClick={() => onEdit({ discountMode: cart.discountMode === 'flat' ? 'pct' : 'flat', discountInput: '', cartDiscount: 0 })}
              data-testid="pos-discount-mode"
            >
              {cart.discountMode === 'flat' ? t('common.currency') : '%'}
            </button>
            <input
              className="app-input"
              type="number"
              min={0}
              placeholder={t('pos.discountPlaceholder')}
              value={cart.discountInput}
              onChange={(e) => onEdit({ discountInput: e.target.value, cartDiscount: discountFromInput(e.target.value, cart.discountMode, f.subtotal) })}
              data-testid="pos-discount"
            />
          </div>
        </div>
      </div>

      <div className="pos-methods">
        {methodButton(t('pos.cash'), m === 'cash', { paymentMethod: 'cash', paymentMethodId: '' }, 'pay-cash')}
        {banks.map((b) =>
          methodButton(
            b.name_ar || b.name,
            m === 'bank_transfer' && cart.paymentMethodId === b.id,
            { paymentMethod: 'bank_transfer', paymentMethodId: b.id },
            `pay-bank-${b.id}`,
          ),
        )}
        {methodButton(t('customers.credit'), m === 'credit', { paymentMethod: 'credit', paymentMethodId: '' }, 'pay-credit')}
        {methodButton(t('pos.splitPayment'), m === 'split', { paymentMethod: 'split', paymentMethodId: '' }, 'pay-split')}
      </div>
      {/* Bank buttons come from working bank accounts; without one the cashier is told why none shows. */}
      {banks.length === 0 && (
        <p className="pos-muted pos-note" data-testid="pos-no-bank">
          {t('pos.noBankAccounts')}
        </p>
      )}

      {m === 'cash' && (
        <div className="pos-section pos-cash" data-testid="pos-cash">
          <DecimalInput
            label={t('pos.amountPaid')}
            value={toMajor(cart.amountPaid)}
            onChange={(v) => onEdit({ amountPaid: toMinor(v) || 0 })}
            id="pos-amount-paid"
          />
          {cart.amountPaid > 0 && (
            <div className="pos-row" data-testid="pos-change">
              <span>{t('pos.change')}</span>
              <span className={cart.amountPaid < f.total ? 'pos-bad' : 'pos-ok'}>{formatMoney(f.cashChange)}</span>
            </div>
          )}
          <div className="pos-quick">
            {quickAmounts(f.total).map((v) => (
              <button key={v} type="button" className="pos-chip" onClick={() => onEdit({ amountPaid: v })} data-testid="pos-quick">
                {formatMoney(v)}
              </button>
            ))}
          </div>
        </div>
      )}

      {/* Below the figures the cashier needs for every sale: this part scrolls on its own. */}
      <div className="pos-checkout-more" data-testid="pos-checkout-more">
        {m === 'split' && (
          <div className="pos-section" data-testid="pos-split">
            <div className="pos-row">
              <div>
                <div className="pos-caption">{t('pos.splitPayment')}</div>
                <div className="pos-muted pos-small">{t('pos.splitPaymentHint')}</div>
              </div>
              <div className="pos-small">
                <div>{`${t('pos.paid')}: ${formatMoney(f.splitPaid)}`}</div>
                <div className={f.splitRemaining > 0 ? 'pos-warn' : 'pos-ok'}>{`${t('pos.remaining')}: ${formatMoney(f.splitRemaining)}`}</div>
              </div>
            </div>
            <div className="pos-split-grid">
              <DecimalInput
                label={t('pos.cash')}
                value={toMajor(cart.splitCashAmount)}
                onChange={(v) => onEdit({ splitCashAmount: Math.max(0, toMinor(v) || 0) })}
                id="split-cash"
              />
              <div>
                <label className="field-label" htmlFor="split-bank-method">
                  {t('pos.bankTransfer')}
                </label>
                <select
                  id="split-bank-method"
                  className="app-input"
                  value={cart.splitBankMethodId}
                  onChange={(e) => onEdit({ splitBankMethodId: e.target.value })}
                  data-testid="split-bank-method"
                >
                  <option value="">{t('pos.chooseBankMethod')}</option>
                  {banks.map((b) => (
                    <option key={b.id} value={b.id}>
                      {b.name_ar || b.name}
                    </option>
                  ))}
                </select>
                <DecimalInput
                  value={toMajor(cart.splitBankAmount)}
                  onChange={(v) => onEdit({ splitBankAmount: Math.max(0, toMinor(v) || 0) })}
                  id="split-bank"
                />
              </div>
            </div>
            {f.bankPart > f.total && <div className="pos-bad">{t('pos.splitPaymentTooHigh')}</div>}
            {f.splitChange > 0 && <div className="pos-row">{`${t('pos.change')}: ${formatMoney(f.splitChange)}`}</div>}
            {f.splitRemaining > 0 && <div className="pos-warn">{t('pos.splitPaymentRemainderCredit', { amount: formatMoney(f.splitRemaining) })}</div>}
          </div>
        )}

        {(m === 'credit' || (m === 'split' && f.splitRemaining > 0)) && (
          <CustomerSection
            cart={cart}
            customers={customers}
            total={f.total}
            canAddCustomer={canAddCustomer}
            onEdit={onEdit}
            onCustomersChanged={onCustomersChanged}
          />
        )}

        {m === 'cash' && (
          <NumberPad
            key={cart.id}
            decimals={2}
            initialValue={cart.amountPaid / 100}
            value={cart.amountPaid / 100}
            active={padActive}
            onConfirm={(v) => onEdit({ amountPaid: toMinor(v) || 0 })}
            onCancel={() => onEdit({ amountPaid: 0 })}
          />
        )}
        <div className="pos-section">
          <label className="pos-caption" htmlFor="pos-note">
            {t('pos.notes')}
          </label>
          <textarea
            id="pos-note"
            className="app-input"
            rows={2}
            placeholder={t('pos.notesPlaceholder')}
            value={cart.saleNote}
            onChange={(e) => onEdit({ saleNote: e.target.value })}
            data-testid="pos-note"
          />
        </div>
      </div>

      <Button size="lg" className="pos-complete" onClick={onComplete} disabled={saving || cart.cart.length === 0} data-testid="pos-complete">
        {`${saving ? t('common.loading') : t('pos.completeSale')} (F12)`}
      </Button>
    </div>
  );
}
