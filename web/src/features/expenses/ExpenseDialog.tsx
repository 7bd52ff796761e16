// Add or edit one expense, optionally prefilled from a template, with a category made on the spot.
import { DayField } from '../../components/DayInput';
import { useEffect, useRef, useState } from 'react';
import { Plus } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { Input } from '../../components/Input';
import { Modal, SaveCancelFooter } from '../../components/Modal';
import { useRevealInvalid } from '../../components/revealInvalid';
import { Select } from '../../components/Select';
import { TextArea } from '../../components/TextArea';
import type { ToastType } from '../../components/Toast';
import { createExpense, createExpenseCategory, updateExpense } from '../../lib/api';
import { shownName } from '../../lib/format';
import { useEscape } from '../../lib/useEscape';
import { useSaving } from '../../lib/useSaving';
import {
  categoryLabel,
  categoryRecord,
  DEFAULT_CATEGORY_COLOR,
  expenseRecord,
  formErrors,
  initialForm,
  type Category,
  type Expense,
  type ExpenseForm,
  type FormField,
  type PayingAccount,
  type Template,
} from './expenseModel';

export interface ExpenseDialogProps {
  expense: Expense | null;
  template: Template | null;
  categories: Category[];
  accounts: PayingAccount[];
  userId: string;
  onClose: () => void;
  onSaved: () => void;
  onDataChanged: () => void;
  showToast: (message: string, type?: ToastType) => void;
  showError: (rejection: unknown) => void;
}

export function ExpenseDialog({ expense, template, categories, accounts, userId, onClose, onSaved, onDataChanged, showToast, showError }: ExpenseDialogProps) {
  const { t } = useTranslation();
  const [form, setForm] = useState<ExpenseForm>(() => initialForm(expense, template, categories, accounts));
  const [errors, setErrors] = useState<Set<FormField>>(new Set());
  const { ref: bodyRef, reveal } = useRevealInvalid<HTMLDivElement>();
  const { saving, run } = useSaving(showError);
  const [newCategoryOpen, setNewCategoryOpen] = useState(false);
  const [catName, setCatName] = useState('');
  const [catNameAr, setCatNameAr] = useState('');
  const [catColor, setCatColor] = useState(DEFAULT_CATEGORY_COLOR);
  const [madeCategory, setMadeCategory] = useState<Category | null>(null);
  const amountRef = useRef<HTMLInputElement>(null);
  useEscape(onClose);

  useEffect(() => {
    amountRef.current?.focus();
  }, []);

  // Editing a field clears its own message only.
  const set = (field: keyof ExpenseForm, value: string) => {
    setForm((f) => ({ ...f, [field]: value }));
    if (errors.has(field as FormField)) {
      setErrors((prev) => {
        const next = new Set(prev);
        next.delete(field as FormField);
        return next;
      });
    }
  };
  const err = (field: FormField) => (errors.has(field) ? t('common.required') : undefined);

  const addCategory = () => {
    if (!catName.trim()) return;
    createExpenseCategory(categoryRecord(catName, catNameAr, catColor)).then(
      (created) => {
        setNewCategoryOpen(false);
        setCatName('');
        setCatNameAr('');
        setCatColor(DEFAULT_CATEGORY_COLOR);
        const made: Category | null = created;
        if (made?.id) {
          setMadeCategory(made);
          set('category_id', made.id);
        }
        onDataChanged();
      },
      (e: unknown) => console.error('Expense category creation failed:', e),
    );
  };

  const save = () => {
    const bad = formErrors(form);
    setErrors(bad);
    if (bad.size > 0) {
      reveal();
      return;
    }
    const data = expenseRecord(form);
    void run(async () => {
      await (expense ? updateExpense(expense.id, userId, data) : createExpense(userId, data));
      showToast(t(expense ? 'expenses.expenseUpdated' : 'expenses.expenseSaved'));
      onSaved();
    });
  };

  // A category made in the box may not be in the list the dialog was given yet.
  const categoryOptions = categories.map((c) => ({ value: c.id, label: categoryLabel(c) }));
  if (form.category_id && !categories.some((c) => c.id === form.category_id)) {
    const label = madeCategory?.id === form.category_id ? categoryLabel(madeCategory) : form.category_id;
    categoryOptions.push({ value: form.category_id, label });
  }
  const title = expense ? t('expenses.editExpense') : t('expenses.addExpense');

  return (
    <Modal
      title={title}
      onClose={onClose}
      bodyClassName="exp-modal-body"
      bodyRef={bodyRef}
      footer={<SaveCancelFooter onCancel={onClose} onSave={save} saving={saving} />}
    >
      <section className="exp-panel">
        <h3>{t('expenses.amountDate')}</h3>
        <Input
          ref={amountRef}
          id="expense-amount"
          label={`${t('expenses.amount')} (${t('common.currency')})*`}
          type="number"
          step="0.01"
          min="0"
          placeholder="0"
          className="tabular-nums"
          error={err('amount')}
          value={form.amount}
          onChange={(e) => set('amount', e.target.value)}
        />
        <DayField id="expense-date" label={t('expenses.date')} value={form.expense_date} onChange={(day) => set('expense_date', day)} />
        <TextArea
          id="expense-description"
          label={`${t('expenses.description')}*`}
          rows={3}
          error={err('description')}
          value={form.description}
          onChange={(e) => set('description', e.target.value)}
        />
      </section>

      <section className="exp-panel">
        <h3>{t('expenses.categoryNotes')}</h3>
        <div className="exp-category-row">
          <Select
            id="expense-category"
            label={`${t('expenses.category')}*`}
            value={form.category_id}
            error={err('category_id')}
            onChange={(e) => set('category_id', e.target.value)}
            options={[{ value: '', label: '—' }, ...categoryOptions]}
          />
          <Button
            variant="secondary"
            className="exp-add-category"
            title={t('expenses.addCategory')}
            aria-label={t('expenses.addCategory')}
            onClick={() => setNewCategoryOpen((o) => !o)}
          >
            <Plus size={16} aria-hidden="true" />
          </Button>
        </div>
        {newCategoryOpen && (
          <div className="exp-new-category" data-testid="new-category">
            <input className="app-input field-input" placeholder={t('expenses.categoryName')} value={catName} onChange={(e) => setCatName(e.target.value)} />
            <input
              className="app-input field-input"
              dir="rtl"
              placeholder={t('expenses.categoryNameAr')}
              value={catNameAr}
              onChange={(e) => setCatNameAr(e.target.value)}
            />
            <label className="exp-color">
              <span>{t('expenses.categoryColor')}</span>
              <input type="color" value={catColor.toLowerCase()} onChange={(e) => setCatColor(e.target.value)} />
            </label>
            <Button size="sm" onClick={addCategory}>
              {t('expenses.addCategory')}
            </Button>
          </div>
        )}
        <Select
          id="expense-method"
          label={t('expenses.paymentMethod')}
          value={form.payment_method}
          onChange={(e) => set('payment_method', e.target.value)}
          options={[
            { value: 'cash', label: t('expenses.cash') },
            { value: 'bank_transfer', label: t('expenses.bankTransfer') },
          ]}
        />
        <Select
          id="expense-account"
          label={`${t('expenses.account')}*`}
          value={form.account_id}
          error={err('account_id')}
          onChange={(e) => set('account_id', e.target.value)}
          options={[{ value: '', label: '—' }, ...accounts.map((a) => ({ value: a.id, label: shownName(a) }))]}
        />
        <TextArea id="expense-notes" label={t('expenses.notes')} rows={4} value={form.notes} onChange={(e) => set('notes', e.target.value)} />
      </section>
    </Modal>
  );
}
