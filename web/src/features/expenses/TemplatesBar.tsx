// Expense templates as pills: a click opens the expense dialog prefilled, the "✕" deletes at once,
// and an inline form adds a new one.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { createExpenseTemplate, deleteExpenseTemplate } from '../../lib/api';
import { typedMoneyToMinor } from '../../lib/money';
import { useSaving } from '../../lib/useSaving';
import { CategorySelect } from './CategorySelect';
import { templateRecord, type Category, type PayingAccount, type Template, type TemplateForm } from './expenseModel';

const emptyTemplate = (): TemplateForm => ({ name: '', name_ar: '', category_id: '', default_amount: 0 });

export function TemplatesBar({
  templates,
  categories,
  accounts,
  onUse,
  onChanged,
  showError,
}: {
  templates: Template[];
  categories: Category[];
  accounts: PayingAccount[];
  onUse: (template: Template) => void;
  onChanged: () => void;
  showError: (rejection: unknown) => void;
}) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [form, setForm] = useState<TemplateForm>(emptyTemplate);
  const { saving, run } = useSaving(showError);
  const [amountText, setAmountText] = useState('');

  const remove = (id: string) => {
    deleteExpenseTemplate(id).then(onChanged, showError);
  };

  const save = () => {
    void run(async () => {
      await createExpenseTemplate(templateRecord(form, accounts));
      setOpen(false);
      setForm(emptyTemplate());
      setAmountText('');
      onChanged();
    });
  };

  return (
    <div className="exp-templates" data-testid="templates-bar">
      <span className="exp-templates-label">{t('expenses.templates')}:</span>
      {templates.map((tpl) => (
        <span key={tpl.id} className="exp-pill" data-template-id={tpl.id}>
          <button type="button" className="exp-pill-main" onClick={() => onUse(tpl)}>
            {tpl.category_color && <span className="exp-dot" style={{ background: tpl.category_color }} />}
            {tpl.name_ar || tpl.name}
          </button>
          <button type="button" className="exp-pill-remove" aria-label={`✕ ${tpl.name_ar || tpl.name}`} onClick={() => remove(tpl.id)}>
            ✕
          </button>
        </span>
      ))}
      {open ? (
        <div className="exp-template-form" data-testid="template-form">
          <input
            className="app-input field-input"
            placeholder={t('expenses.templateName')}
            value={form.name}
            onChange={(e) => setForm({ ...form, name: e.target.value })}
          />
          <input
            className="app-input field-input"
            dir="rtl"
            placeholder={t('expenses.templateNameAr')}
            value={form.name_ar}
            onChange={(e) => setForm({ ...form, name_ar: e.target.value })}
          />
          <CategorySelect
            categories={categories}
            value={form.category_id}
            onChange={(id) => setForm({ ...form, category_id: id })}
            noneLabel={t('expenses.noCategory')}
          />
          <input
            type="number"
            className="app-input field-input exp-template-amount"
            placeholder={t('common.amount')}
            value={amountText}
            onChange={(e) => {
              // The typed text stays as typed (a trailing "." included); the stored amount follows it.
              setAmountText(e.target.value);
              setForm({ ...form, default_amount: typedMoneyToMinor(e.target.value) ?? 0 });
            }}
          />
          <Button size="sm" onClick={save} loading={saving} disabled={saving || !form.name.trim()}>
            {saving ? t('common.loading') : t('common.save')}
          </Button>
          <Button size="sm" variant="ghost" onClick={() => setOpen(false)}>
            {t('common.cancel')}
          </Button>
        </div>
      ) : (
        <Button size="sm" variant="ghost" onClick={() => setOpen(true)}>
          + {t('expenses.newTemplate')}
        </Button>
      )}
    </div>
  );
}
