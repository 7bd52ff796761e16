import { useCallback, useEffect, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { Input } from '../../components/Input';
import { Select } from '../../components/Select';
import { createUnitMeasure, getProductCategories, getUnitMeasures } from '../../lib/api';
import type { ProductData } from '../../lib/commands.gen';
import { Modal } from '../../components/Modal';
import { useRevealInvalid } from '../../components/revealInvalid';
import { ProductImageSection } from './ProductImageSection';
import { Section } from './Section';
import { ProductSubstitutesSection } from './ProductSubstitutesSection';
import { formToData, initialForm, normaliseRatio, validateForm, type FormErrors, type FormState } from './productForm';
import { type Product, type UnitMeasure } from './types';
import { shownName } from '../../lib/format';
import { FIXED } from '../../lib/fixedTexts';

export interface ProductFormProps {
  product: Product | null;
  onSave: (data: ProductData) => Promise<void>;
  onClose: () => void;
  showToast: (message: string, type?: 'success' | 'danger') => void;
}

// Creates or edits one product. The screen sends the record and closes the form on success.
type TextKey = { [K in keyof FormState]: FormState[K] extends string ? K : never }[keyof FormState];
type CheckKey = 'enable_sub_units' | 'is_prescription';
// A price in major units, typed as decimal text.
const PRICE = { type: 'number', min: 0, step: 0.01, inputMode: 'decimal' } as const;

export function ProductForm({ product, onSave, onClose, showToast }: ProductFormProps) {
  const { t } = useTranslation();
  const [form, setForm] = useState<FormState>(() => initialForm(product));
  const [errors, setErrors] = useState<FormErrors>({});
  const { ref: formRef, reveal } = useRevealInvalid<HTMLFormElement>();
  const [saving, setSaving] = useState(false);
  const [units, setUnits] = useState<UnitMeasure[]>([]);
  const [categories, setCategories] = useState<string[]>([]);
  const [newCategory, setNewCategory] = useState<string | null>(null);
  const [newUnit, setNewUnit] = useState<{ name: string; name_ar: string } | null>(null);
  const [unitSaving, setUnitSaving] = useState(false);

  const set = <K extends keyof FormState>(key: K, value: FormState[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
    setErrors((e) => (key in e ? { ...e, [key]: undefined } : e));
  };
  // The name, value and change handler of one field.
  const text = (key: TextKey) => ({ name: key, value: form[key], onChange: (e: { target: { value: string } }) => set(key, e.target.value) });
  const check = (key: CheckKey) => ({ name: key, checked: form[key], onChange: (e: { target: { checked: boolean } }) => set(key, e.target.checked) });

  // After each unit load: a unit just created is chosen; otherwise a choice that is not among
  // the active units (none yet, or an inactive unit) becomes the first unit, so what the select
  // shows is what is saved.
  const loadUnits = useCallback(async (select?: string) => {
    let list: UnitMeasure[] = [];
    try {
      list = (await getUnitMeasures(true)) ?? [];
    } catch {
      list = [];
    }
    setUnits(list);
    setForm((f) => {
      if (select && list.some((u) => u.id === select)) return { ...f, unit_id: select };
      if (list.some((u) => u.id === f.unit_id)) return f;
      return { ...f, unit_id: list[0]?.id ?? '' };
    });
  }, []);

  useEffect(() => {
    void loadUnits();
    getProductCategories().then(
      (c) => setCategories(Array.isArray(c) ? c : []),
      () => setCategories([]),
    );
  }, [loadUnits]);

  const confirmCategory = () => {
    const name = (newCategory ?? '').trim();
    if (name !== '') {
      setCategories((c) => (c.includes(name) ? c : [...c, name]));
      set('category', name);
    }
    setNewCategory(null);
  };

  const saveUnit = async () => {
    if (!newUnit || newUnit.name.trim() === '') return;
    setUnitSaving(true);
    try {
      const created = await createUnitMeasure({ name: newUnit.name, name_ar: newUnit.name_ar || newUnit.name, is_active: true });
      setNewUnit(null);
      await loadUnits(created?.id);
    } catch {
      // a failed quick unit creation leaves the form as it was
    } finally {
      setUnitSaving(false);
    }
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const found = validateForm(form, t('common.required'));
    setErrors(found);
    if (Object.keys(found).length > 0) {
      reveal();
      return;
    }
    setSaving(true);
    try {
      await onSave(formToData(form));
    } finally {
      setSaving(false);
    }
  };

  const unitOptions = units.map((u) => ({ value: u.id, label: shownName(u) }));
  const subUnitOptions = [
    { value: '', label: t('common.select') },
    ...units.filter((u) => u.id !== form.unit_id).map((u) => ({ value: u.id, label: shownName(u) })),
  ];
  const categoryOptions = [
    { value: '', label: t('products.selectCategory') },
    ...[...categories, ...(form.category && !categories.includes(form.category) ? [form.category] : [])].map((c) => ({ value: c, label: c })),
  ];
  const currency = t('common.currency');

  return (
    <Modal title={product ? t('products.editProduct') : t('products.addProduct')} onClose={onClose} testId="product-form">
      <form ref={formRef} className="prod-form" onSubmit={(e) => void submit(e)} noValidate>
        <Section title={t('products.primaryInfo')}>
          <div className="prod-grid">
            <Input {...text('trade_name')} label={`${t('products.tradeName')} *`} autoFocus error={errors.trade_name} />
            <Input {...text('active_ingredient')} label={t('products.activeIngredient')} placeholder={t('products.nameHint')} />
            <Input {...text('barcode')} label={t('products.barcode')} />
            <div className="field">
              {newCategory === null ? (
                <>
                  <Select {...text('category')} label={t('products.category')} options={categoryOptions} />
                  <button type="button" className="prod-link" onClick={() => setNewCategory('')}>
                    + {t('products.newCategory')}
                  </button>
                </>
              ) : (
                <div className="prod-inline">
                  <Input
                    autoFocus
                    label={t('products.category')}
                    placeholder={t('products.categoryName')}
                    value={newCategory}
                    onChange={(e) => setNewCategory(e.target.value)}
                    onKeyDown={(e) => {
                      if (e.key === 'Enter') {
                        e.preventDefault();
                        confirmCategory();
                      }
                    }}
                  />
                  <Button type="button" size="sm" onClick={confirmCategory}>
                    {t('common.save')}
                  </Button>
                  <Button type="button" size="sm" variant="ghost" onClick={() => setNewCategory(null)}>
                    {t('common.cancel')}
                  </Button>
                </div>
              )}
            </div>
            <div className="field">
              <Select
                name="unit_id"
                label={t('products.unit')}
                options={unitOptions}
                value={form.unit_id}
                error={errors.unit_id}
                onChange={(e) => {
                  const id = e.target.value;
                  set('unit_id', id);
                  // The sale unit can never be its own sub-unit.
                  if (form.sub_unit_id === id) set('sub_unit_id', '');
                }}
              />
              {newUnit === null ? (
                <button type="button" className="prod-link" onClick={() => setNewUnit({ name: '', name_ar: '' })}>
                  + {t('products.newUnit')}
                </button>
              ) : (
                <div className="prod-box">
                  <Input placeholder={t('products.unitNameEn')} value={newUnit.name} onChange={(e) => setNewUnit({ ...newUnit, name: e.target.value })} />
                  <Input
                    dir="rtl"
                    placeholder={FIXED.unitNameArPlaceholder}
                    value={newUnit.name_ar}
                    onChange={(e) => setNewUnit({ ...newUnit, name_ar: e.target.value })}
                  />
                  <div className="prod-toolbar">
                    <Button type="button" size="sm" disabled={newUnit.name.trim() === ''} loading={unitSaving} onClick={() => void saveUnit()}>
                      {unitSaving ? t('common.loading') : t('common.save')}
                    </Button>
                    <Button type="button" size="sm" variant="ghost" onClick={() => setNewUnit(null)}>
                      {t('common.cancel')}
                    </Button>
                  </div>
                </div>
              )}
            </div>
            <div className="prod-box span-2">
              <label className="prod-check">
                <input type="checkbox" {...check('enable_sub_units')} />
                {t('products.enableSubUnits')}
              </label>
              {form.enable_sub_units && (
                <div className="prod-grid">
                  <Select {...text('sub_unit_id')} label={t('products.subUnit')} options={subUnitOptions} error={errors.sub_unit_id} />
                  <Input
                    {...text('sub_unit_ratio')}
                    type="number"
                    min={1}
                    step={1}
                    label={t('products.subUnitRatio')}
                    error={errors.sub_unit_ratio}
                    onBlur={(e) => set('sub_unit_ratio', normaliseRatio(e.target.value))}
                  />
                </div>
              )}
            </div>
          </div>
        </Section>

        <Section title={t('products.vavaraziInfo')}>
          <div className="prod-grid">
            <Input {...text('manufacturer')} label={t('products.manufacturer')} />
            <Input {...text('dosage_form')} label={t('products.dosageForm')} placeholder={t('products.dosageFormHint')} />
            <Input {...text('storage_conditions')} label={t('products.storageConditions')} placeholder={t('products.storageConditionsHint')} />
            <label className="prod-check">
              <input type="checkbox" {...check('is_prescription')} />
              {t('products.isPrescription')}
            </label>
          </div>
        </Section>

        <Section title={t('products.financials')}>
          <div className="prod-grid">
            <Input {...text('sale_price')} {...PRICE} label={`${t('products.salePrice')} (${currency})*`} />
            <Input {...text('min_sale_price')} {...PRICE} label={`${t('products.minSalePrice')} (${currency})`} />
            <Input
              {...text('min_stock_level')}
              type="number"
              min={0}
              step={1}
              label={t('products.minStockLevel')}
              onBlur={(e) => set('min_stock_level', String(Math.max(0, Math.round(Number(e.target.value) || 0))))}
            />
            <div className="field span-2">
              <label className="field-label" htmlFor="product-notes">
                {t('products.notes')}
              </label>
              <textarea id="product-notes" {...text('notes')} className="app-input prod-textarea" rows={5} />
            </div>
          </div>
        </Section>

        {product && <ProductImageSection productId={product.id} productName={product.trade_name} showToast={showToast} />}
        {product && <ProductSubstitutesSection productId={product.id} showToast={showToast} />}

        <div className="prod-form-footer">
          <Button type="button" variant="ghost" onClick={onClose}>
            {t('products.cancel')}
          </Button>
          <Button type="submit" disabled={saving}>
            {saving ? t('common.loading') : t('products.save')}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
