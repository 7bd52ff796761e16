// A purchase draft, new (/purchases/new, perhaps prefilled from the reorder list) or edited
// (/purchases/:id/edit). Nothing reaches the stock here: the detail screen confirms.
import { DayInput } from '../../components/DayInput';
import { useEffect, useRef, useState } from 'react';
import { Plus, Trash2, X } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate, useParams } from 'react-router';

import { useAuth } from '../../lib/auth';
import { Button, IconAction } from '../../components/Button';
import { DecimalInput } from '../../components/DecimalInput';
import { SectionHeading } from '../../components/ScreenHeader';
import { Select } from '../../components/Select';
import { useToast } from '../../components/Toast';
import { PlainTable } from '../../components/PlainTable';
import { createPurchaseDraft, createSupplier, getProducts, getPurchaseInvoice, getSuppliers, updatePurchaseInvoice } from '../../lib/api';
import type { SupplierRow } from '../../lib/commands.gen';
import { shownName, todayUtc } from '../../lib/format';
import { formatMoney, toMajor, toMinor } from '../../lib/money';
import { currentBranchId } from '../../lib/scope';
import { useSaving } from '../../lib/useSaving';
import { checkLines, draftRecord, draftTotals, LINE_HEADINGS, newLine, type DraftLine } from './purchasesModel';
import { DateField, PurchaseHead } from './parts';
import { ProductPicker } from './ProductPicker';
import type { ProductChoice } from './productPick';
import './purchases.css';

interface HandOver {
  productId?: string;
  productName?: string;
  supplierName?: string;
}

// The quick supplier form's fields and their placeholders.
const QUICK_FIELDS = [
  ['name', 'purchases.supplierName'],
  ['phone', 'purchases.supplierPhone'],
  ['address', 'purchases.supplierAddress'],
] as const;

export function PurchaseForm() {
  const { t } = useTranslation();
  const { id } = useParams();
  const editing = id !== undefined;
  const navigate = useNavigate();
  const handOver = (useLocation().state ?? null) as HandOver | null;
  const { user } = useAuth();
  const { toast, showToast, showError } = useToast();
  const [suppliers, setSuppliers] = useState<SupplierRow[]>([]);
  const [products, setProducts] = useState<ProductChoice[]>([]);
  const [supplierId, setSupplierId] = useState('');
  const [date, setDate] = useState(() => todayUtc());
  const [notes, setNotes] = useState('');
  const [discount, setDiscount] = useState(0);
  const [taxRate, setTaxRate] = useState(0);
  // An edited draft keeps the tax it was saved with until a rate is typed: the rate is not stored.
  const [storedTax, setStoredTax] = useState<number | null>(null);
  const [lines, setLines] = useState<DraftLine[]>([]);
  const [bad, setBad] = useState<Set<number>>(new Set());
  const { saving, run } = useSaving(showError);
  const [quickOpen, setQuickOpen] = useState(false);
  const [quick, setQuick] = useState({ name: '', phone: '', address: '' });
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    (async () => {
      try {
        const [s, p] = await Promise.all([getSuppliers(), getProducts()]);
        const choices = p.map((x) => ({
          id: x.id,
          name: shownName({ name: x.trade_name, name_ar: x.trade_name_ar }),
          otherName: x.trade_name,
          barcode: x.barcode,
        }));
        setSuppliers(s);
        setProducts(choices);
        if (id !== undefined) {
          const inv = await getPurchaseInvoice(id);
          setSupplierId(inv.supplier_id);
          setDate(inv.invoice_date);
          setNotes(inv.notes ?? '');
          setDiscount(inv.discount);
          setStoredTax(inv.tax_amount);
          setLines(
            inv.items.map((i) =>
              newLine({
                product_id: i.product_id,
                product_name: choices.find((c) => c.id === i.product_id)?.name ?? i.product_name,
                batch_number: i.batch_number ?? '',
                expiry_date: i.expiry_date ?? '',
                quantity: i.quantity,
                cost_price: i.unit_cost,
                sell_price: i.sale_price,
              }),
            ),
          );
        } else if (handOver?.productId) {
          if (handOver.supplierName) setSupplierId(s.find((x) => x.name === handOver.supplierName)?.id ?? '');
          setLines([newLine({ product_id: handOver.productId, product_name: handOver.productName ?? '' })]);
        }
      } catch (e) {
        showError(e);
      }
    })();
  }, [id, handOver, showError]);

  const computed = draftTotals(lines, discount, taxRate);
  const tax = storedTax ?? computed.tax;
  const grandTotal = computed.afterDiscount + tax;
  const supplier = suppliers.find((s) => s.id === supplierId);

  const edit = (key: number, patch: Partial<DraftLine>) => {
    setLines((ls) => ls.map((l) => (l.key === key ? { ...l, ...patch } : l)));
    setBad((b) => {
      if (!b.has(key)) return b;
      const next = new Set(b);
      next.delete(key);
      return next;
    });
  };

  const save = async () => {
    if (!supplierId) return showToast(t('purchases.selectSupplier'), 'danger');
    if (lines.length === 0) return showToast(t('purchases.addItems'), 'danger');
    const check = checkLines(lines);
    if (check.first) {
      setBad(check.bad);
      return showToast(t(check.first.key, { n: check.first.n }), 'danger');
    }
    setBad(new Set());
    const data = draftRecord({ supplierId, date, notes, discount, tax, lines });
    await run(async () => {
      if (id !== undefined) {
        await updatePurchaseInvoice(id, data);
        navigate(`/purchases/${id}`);
      } else {
        await createPurchaseDraft(currentBranchId(), data, user?.id ?? '');
        navigate('/purchases');
      }
    });
  };

  const addQuickSupplier = async () => {
    const name = quick.name.trim();
    if (!name) return;
    try {
      const s = await createSupplier({ name, phone: quick.phone, address: quick.address, notes: '', opening_balance: 0 });
      setSuppliers((x) => [...x, s]);
      setSupplierId(s.id);
      setQuick({ name: '', phone: '', address: '' });
      setQuickOpen(false);
    } catch (e) {
      showError(e);
    }
  };

  const saveButton = (
    <Button onClick={() => void save()} loading={saving} data-testid="save-draft">
      {saving ? t('common.loading') : t('purchases.saveDraft')}
    </Button>
  );

  return (
    <div className="pur-screen" data-testid="purchase-form">
      <PurchaseHead>
        <div>
          <h1>{editing ? t('purchases.editInvoice') : t('purchases.newInvoice')}</h1>
          <p className="pur-muted">{t('purchases.newInvoiceTitle')}</p>
        </div>
        <div className="pur-head-actions">{saveButton}</div>
      </PurchaseHead>
      <div className="pur-form">
        <div className="app-card pur-card">
          <div className="pur-panel-head">
            <h2>{`${t('purchases.items')} (${t('common.lineCount', { count: lines.length })})`}</h2>
            <ProductPicker
              className="pur-scan"
              products={products}
              label={t('purchases.addByScan')}
              placeholder={t('purchases.scanOrSearch')}
              testId="pur-scan"
              onPick={(p) => setLines((ls) => [...ls, newLine({ product_id: p.id, product_name: p.name })])}
            />
            <Button size="sm" variant="secondary" onClick={() => setLines((ls) => [...ls, newLine()])} data-testid="add-line">
              {t('purchases.addItem')}
            </Button>
          </div>
          <PlainTable className="pur-lines" testId="draft-lines" headers={[t('purchases.product'), ...LINE_HEADINGS.map((k) => t(k)), null]}>
            {lines.length === 0 && (
              <tr>
                <td colSpan={8} className="pur-muted">
                  {t('purchases.addItems')}
                </td>
              </tr>
            )}
            {lines.map((l, n) => (
              <tr key={l.key} className={bad.has(l.key) ? 'pur-bad' : undefined} data-row={n + 1} data-bad={bad.has(l.key) || undefined}>
                <td>
                  <ProductPicker
                    className="pur-in-product"
                    products={products}
                    chosen={products.find((p) => p.id === l.product_id) ?? (l.product_id ? { id: l.product_id, name: l.product_name } : null)}
                    label={t('purchases.product')}
                    placeholder={t('purchases.selectProduct')}
                    invalid={bad.has(l.key)}
                    onPick={(p) => edit(l.key, { product_id: p.id, product_name: p.name })}
                  />
                </td>
                <td>
                  <input
                    className="app-input pur-in-batch"
                    value={l.batch_number}
                    aria-label={t('purchases.batchNumber')}
                    onChange={(e) => edit(l.key, { batch_number: e.target.value })}
                  />
                </td>
                <td>
                  <DayInput
                    className="app-input pur-in-date"
                    value={l.expiry_date}
                    aria-label={t('purchases.expiryDate')}
                    onChange={(day) => edit(l.key, { expiry_date: day })}
                  />
                </td>
                <td>
                  <DecimalInput
                    className="pur-in-num"
                    step={1}
                    min={1}
                    value={l.quantity}
                    onChange={(v) => edit(l.key, { quantity: Math.max(1, Math.round(v)) })}
                  />
                </td>
                <td>
                  <DecimalInput className="pur-in-num" value={toMajor(l.cost_price)} onChange={(v) => edit(l.key, { cost_price: toMinor(v) })} />
                </td>
                <td>
                  <DecimalInput className="pur-in-num" value={toMajor(l.sell_price)} onChange={(v) => edit(l.key, { sell_price: toMinor(v) })} />
                </td>
                <td className="num">{formatMoney(l.quantity * l.cost_price)}</td>
                <td>
                  <IconAction label={t('purchases.remove')} onClick={() => setLines((ls) => ls.filter((x) => x.key !== l.key))}>
                    <Trash2 size={15} aria-hidden="true" />
                  </IconAction>
                </td>
              </tr>
            ))}
          </PlainTable>
        </div>
        <div className="pur-col">
          <div className="app-card pur-card pur-form-grid">
            <SectionHeading className="pur-panel-head" title={t('purchases.supplier')} line={supplier?.name ?? t('purchases.selectSupplier')} />
            <div className="pur-supplier-row">
              <Select
                id="pur-supplier"
                aria-label={t('purchases.supplier')}
                value={supplierId}
                onChange={(e) => setSupplierId(e.target.value)}
                options={[{ value: '', label: t('purchases.selectSupplier') }, ...suppliers.map((s) => ({ value: s.id, label: s.name }))]}
              />
              <IconAction label={t('purchases.newSupplier')} onClick={() => setQuickOpen((o) => !o)}>
                {quickOpen ? <X size={16} aria-hidden="true" /> : <Plus size={16} aria-hidden="true" />}
              </IconAction>
            </div>
            <DateField label={t('purchases.date')} value={date} onChange={setDate} />
            <label className="pur-field">
              {t('purchases.notes')}
              <textarea className="app-input" rows={3} value={notes} onChange={(e) => setNotes(e.target.value)} />
            </label>
          </div>
          {quickOpen && (
            <div className="app-card pur-card pur-form-grid" data-testid="quick-supplier">
              <h2>{t('purchases.newSupplier')}</h2>
              {QUICK_FIELDS.map(([field, label]) => (
                <input
                  key={field}
                  className="app-input"
                  placeholder={t(label)}
                  aria-label={t(label)}
                  value={quick[field]}
                  onChange={(e) => setQuick({ ...quick, [field]: e.target.value })}
                />
              ))}
              <Button size="sm" onClick={() => void addQuickSupplier()}>
                {t('purchases.addSupplier')}
              </Button>
            </div>
          )}
          <div className="app-card pur-card pur-form-grid">
            <SectionHeading className="pur-panel-head" title={t('purchases.grandTotal')} line={t('purchases.subtotal')} />
            <div className="pur-grand">
              <span>{t('purchases.grandTotal')}</span>
              <strong data-testid="grand-total">{formatMoney(grandTotal)}</strong>
            </div>
            <div className="pur-total-line">
              <span>{t('purchases.subtotal')}</span>
              <strong data-testid="subtotal">{formatMoney(computed.subtotal)}</strong>
            </div>
            <DecimalInput id="pur-discount" label={t('purchases.discount')} value={toMajor(discount)} onChange={(v) => setDiscount(toMinor(v))} />
            <DecimalInput
              id="pur-vat-rate"
              label={t('purchases.vatRate')}
              step={0.1}
              value={taxRate}
              onChange={(v) => {
                if (v !== taxRate) setStoredTax(null);
                setTaxRate(v);
              }}
            />
            <div className="pur-total-line">
              <span>{t('purchases.vat')}</span>
              <strong data-testid="tax">{formatMoney(tax)}</strong>
            </div>
            <div className="pur-form-actions">
              <Button variant="secondary" onClick={() => navigate('/purchases')}>
                {t('common.cancel')}
              </Button>
              {saveButton}
            </div>
          </div>
        </div>
      </div>
      {toast}
    </div>
  );
}
