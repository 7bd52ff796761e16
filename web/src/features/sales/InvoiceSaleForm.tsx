// The new invoice sale: lines batch by batch, discount and VAT, customer and payment.
import { useEffect, useRef, useState } from 'react';
import { Trash2, X } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { useAuth } from '../../lib/auth';
import { Button } from '../../components/Button';
import { ChoiceButtons } from '../../components/ChoiceButtons';
import { DecimalInput } from '../../components/DecimalInput';
import { saleMethodLabel } from '../../components/PaymentMethodBadge';
import { PlainTable } from '../../components/PlainTable';
import { createInvoiceSale, getAccounts, getCustomers, searchProductsPos, writeAuditLog } from '../../lib/api';
import type { Customer, PosAccount, PosProduct } from '../../lib/commands.gen';
import { errorText } from '../../lib/errors';
import { shownName } from '../../lib/format';
import { toMinor, typedMoneyToMinor } from '../../lib/money';
import { currentBranchId } from '../../lib/scope';
import { useSaving } from '../../lib/useSaving';
import { groupedMoney, invoicePaid, invoiceTotals, setLineQty, viewerLocale, type InvoiceLine } from './salesModel';

const METHODS: [string, string][] = [
  ['cash', 'sales.cash'],
  ['bank_transfer', 'sales.bankTransfer'],
  ['credit', 'sales.fullCredit'],
  ['partial', 'sales.partialPayment'],
];

export function InvoiceSaleForm({ onClose, onSaved }: { onClose: () => void; onSaved: (saleNumber: string) => void }) {
  const { t, i18n } = useTranslation();
  const money = (v: number) => groupedMoney(v, viewerLocale(i18n.language));
  const { user } = useAuth();
  const branchId = currentBranchId();
  const [customers, setCustomers] = useState<Customer[]>([]);
  const [accounts, setAccounts] = useState<PosAccount[]>([]);
  const [customerId, setCustomerId] = useState('');
  const [method, setMethod] = useState('cash');
  const [accountId, setAccountId] = useState('');
  const [discount, setDiscount] = useState(0);
  const [vatRate, setVatRate] = useState(0);
  const [partial, setPartial] = useState(0);
  const [notes, setNotes] = useState('');
  const [search, setSearch] = useState('');
  const [results, setResults] = useState<PosProduct[]>([]);
  const [searching, setSearching] = useState(false);
  const [error, setError] = useState('');
  const { saving, run } = useSaving((e) => setError(errorText(e, t('common.error'))));
  const [lines, setLines] = useState<InvoiceLine[]>([]);
  const searchRef = useRef<HTMLInputElement>(null);
  const ticket = useRef(0);

  useEffect(() => {
    void Promise.all([getCustomers(), getAccounts(branchId)]).then(
      ([c, a]) => {
        setCustomers(c);
        setAccounts(a);
        setAccountId(a.find((x) => x.is_default)?.id ?? '');
      },
      () => undefined,
    );
    searchRef.current?.focus();
  }, [branchId]);

  useEffect(() => {
    const mine = ++ticket.current;
    if (search.trim() === '') {
      setResults([]);
      setSearching(false);
      return;
    }
    const timer = window.setTimeout(() => {
      setSearching(true);
      searchProductsPos(branchId, search)
        .then((r) => mine === ticket.current && setResults(r))
        .catch(() => mine === ticket.current && setResults([]))
        .finally(() => mine === ticket.current && setSearching(false));
    }, 250);
    return () => window.clearTimeout(timer);
  }, [search, branchId]);

  const add = (p: PosProduct, b: PosProduct['batches'][number]) => {
    setLines((ls) =>
      ls.some((l) => l.batch_id === b.batch_id)
        ? ls.map((l) => (l.batch_id === b.batch_id ? { ...l, quantity: Math.min(l.quantity + 1, l.max_qty) } : l))
        : [
            ...ls,
            {
              product_id: p.product_id,
              product_name: p.product_name,
              batch_id: b.batch_id,
              batch_number: b.batch_number ?? null,
              expiry_date: b.expiry_date ?? null,
              quantity: 1,
              max_qty: b.quantity_current,
              unit_price: p.sale_price,
              unit_cost: b.unit_cost,
            },
          ],
    );
    ticket.current++;
    setSearch('');
    setResults([]);
    searchRef.current?.focus();
  };

  const totals = invoiceTotals(lines, discount, vatRate, partial);
  const chosen = customers.find((c) => c.id === customerId);
  const account = accounts.find((a) => a.id === accountId);

  const save = () => {
    if (!user) return;
    if (lines.length === 0) return setError(t('sales.addAtLeastOne'));
    if ((method === 'credit' || method === 'partial') && !customerId) return setError(t('sales.customerRequired'));
    setError('');
    void run(async () => {
      const sale = await createInvoiceSale(branchId, user.id, {
        customerId: customerId || null,
        paymentMethod: method,
        amountPaid: invoicePaid(method, totals.total, partial),
        accountId,
        discount: totals.discount,
        taxAmount: totals.vat,
        notes: notes || null,
        items: lines.map((l) => ({ product_id: l.product_id, batch_id: l.batch_id, quantity: l.quantity, unit_price: l.unit_price, unit_cost: l.unit_cost })),
      });
      writeAuditLog(user.id, {
        action: 'create',
        entity_type: 'invoice_sale',
        entity_id: sale?.id || 'new',
        changes_json: JSON.stringify({ payment_method: method }),
      }).catch(() => undefined);
      onSaved(sale.sale_number);
    });
  };

  return (
    <div className="modal-overlay">
      <div className="app-card modal sales-modal" role="dialog" aria-modal="true" aria-label={t('sales.newInvoiceTitle')} data-testid="invoice-form">
        <header className="modal-head">
          <div>
            <h2 className="modal-title">{t('sales.newInvoiceTitle')}</h2>
            <p className="modal-subtitle">{t('sales.subtitle')}</p>
          </div>
          <button type="button" className="modal-close" aria-label={t('common.close')} onClick={onClose}>
            <X size={18} aria-hidden="true" />
          </button>
        </header>
        <div className="modal-body sales-form">
          <div className="sales-col">
            <div className="sales-panel">
              <strong>{t('sales.searchProduct')}</strong>
              <input
                ref={searchRef}
                className="app-input"
                placeholder={t('sales.searchProduct')}
                value={search}
                onChange={(e) => setSearch(e.target.value)}
                data-testid="invoice-search"
              />
              <small className="sales-muted">{t('sales.addProductsHint')}</small>
              {searching && <small>{t('sales.searching')}</small>}
              {results.length > 0 && (
                <div className="sales-results">
                  {results.flatMap((p) =>
                    p.batches.map((b) => (
                      <button key={b.batch_id} type="button" className="sales-result" onClick={() => add(p, b)} data-testid="invoice-result">
                        <span>
                          {p.product_name}{' '}
                          <small className="sales-muted">{`#${b.batch_number || '—'}${b.expiry_date ? ` • ${b.expiry_date.slice(0, 10)}` : ''}`}</small>
                        </span>
                        <span>
                          {money(p.sale_price)} <small>{`${t('pos.available')}: ${b.quantity_current}`}</small>
                        </span>
                      </button>
                    )),
                  )}
                </div>
              )}
            </div>
            <div className="sales-figures">
              {[
                { label: t('sales.subtotal'), value: totals.subtotal, testId: 'inv-subtotal' },
                { label: t('sales.discount'), value: totals.discount, color: 'var(--color-amber-700)' },
                { label: t('sales.vat'), value: totals.vat },
                { label: t('sales.totalLabel'), value: totals.total, testId: 'inv-total' },
              ].map((f) => (
                <div key={f.label} className="sales-figure" style={f.color ? { color: f.color } : undefined}>
                  {f.label}
                  <strong data-testid={f.testId}>{money(f.value)}</strong>
                </div>
              ))}
            </div>
            <div className="sales-panel">
              <strong>{`${t('sales.items')} (${t('common.lineCount', { count: lines.length })})`}</strong>
              {lines.length === 0 ? (
                <small className="sales-muted">{t('sales.addProductsHint')}</small>
              ) : (
                <PlainTable
                  className="sales-lines"
                  headers={[t('sales.product'), t('sales.batch'), t('sales.qty'), t('sales.unitPrice'), t('sales.subtotal'), null]}
                >
                  {lines.map((l) => (
                    <tr key={l.batch_id} data-testid="invoice-line">
                      <td>
                        {l.product_name}
                        <br />
                        <small className="sales-muted">{l.expiry_date ? l.expiry_date.slice(0, 10) : '—'}</small>
                      </td>
                      <td>{l.batch_number || '—'}</td>
                      <td>
                        <input
                          className="app-input"
                          type="number"
                          min={1}
                          max={l.max_qty}
                          value={l.quantity}
                          onChange={(e) => setLines((ls) => setLineQty(ls, l.batch_id, e.target.value))}
                          data-testid="invoice-qty"
                        />
                      </td>
                      <td>
                        <input
                          className="app-input"
                          type="number"
                          step={0.01}
                          defaultValue={(l.unit_price / 100).toFixed(2)}
                          onChange={(e) => {
                            const v = typedMoneyToMinor(e.target.value) ?? 0;
                            setLines((ls) => ls.map((x) => (x.batch_id === l.batch_id ? { ...x, unit_price: v } : x)));
                          }}
                        />
                      </td>
                      <td className="tabular-nums">{money(l.quantity * l.unit_price)}</td>
                      <td>
                        <button
                          type="button"
                          className="modal-close"
                          aria-label={t('common.remove')}
                          onClick={() => setLines((ls) => ls.filter((x) => x.batch_id !== l.batch_id))}
                        >
                          <Trash2 size={14} aria-hidden="true" />
                        </button>
                      </td>
                    </tr>
                  ))}
                </PlainTable>
              )}
            </div>
          </div>
          <div className="sales-col">
            <div className="sales-panel">
              <strong>{t('sales.totalLabel')}</strong>
              <small className="sales-muted">{t('sales.balanceDueLabel')}</small>
              <div className="sales-big">{money(totals.total)}</div>
              {(method === 'partial' || method === 'credit') && totals.balanceDue > 0 && (
                <div className="sales-bad" data-testid="inv-due">{`${t('sales.balanceDueLabel')}: ${money(totals.balanceDue)}`}</div>
              )}
            </div>
            <div className="sales-panel">
              <strong>{t('sales.customerLabel')}</strong>
              <small>{chosen ? shownName(chosen) : t('sales.walkInNone')}</small>
              <select className="app-input" value={customerId} onChange={(e) => setCustomerId(e.target.value)} data-testid="invoice-customer">
                <option value="">{t('sales.walkInNone')}</option>
                {customers.map((c) => (
                  <option key={c.id} value={c.id}>
                    {shownName(c)}
                  </option>
                ))}
              </select>
            </div>
            <div className="sales-panel">
              <strong>{t('sales.paymentMethod')}</strong>
              <small>{saleMethodLabel(method, t)}</small>
              <div className="sales-methods">
                <ChoiceButtons
                  look="sales-method"
                  choices={METHODS.map(([m, k]) => ({ key: m, label: t(k), testId: `inv-method-${m}` }))}
                  value={method}
                  onChange={setMethod}
                />
              </div>
              {method !== 'credit' && (
                <>
                  <label className="field-label" htmlFor="inv-account">
                    {t('sales.account')}
                  </label>
                  <select id="inv-account" className="app-input" value={accountId} onChange={(e) => setAccountId(e.target.value)}>
                    {accounts.map((a) => (
                      <option key={a.id} value={a.id}>{`${shownName(a)} (${money(a.current_balance)})`}</option>
                    ))}
                  </select>
                  {account && <small>{`${money(account.current_balance)} ${t('common.currency')}`}</small>}
                </>
              )}
              {method === 'partial' && (
                <DecimalInput
                  label={t('sales.amountPaidLabel')}
                  value={partial / 100}
                  min={0}
                  onChange={(v) => setPartial(Math.max(0, toMinor(v) || 0))}
                  id="inv-partial"
                />
              )}
            </div>
            <div className="sales-panel">
              <strong>{t('sales.notes')}</strong>
              <DecimalInput label={t('sales.discount')} value={discount} min={0} step={0.01} onChange={setDiscount} id="inv-discount" />
              <DecimalInput label={t('sales.vatRate')} value={vatRate} min={0} step={0.1} onChange={setVatRate} id="inv-vat" />
              <small>{`${t('sales.vat')}: ${money(totals.vat)}`}</small>
              <textarea className="app-input" rows={3} placeholder={t('sales.notes')} value={notes} onChange={(e) => setNotes(e.target.value)} />
            </div>
            {error && (
              <div className="sales-error" data-testid="invoice-error">
                {error}
              </div>
            )}
            <Button onClick={save} disabled={saving || lines.length === 0} data-testid="invoice-save">
              {saving ? t('sales.saving') : t('sales.saveInvoice')}
            </Button>
          </div>
        </div>
      </div>
    </div>
  );
}
