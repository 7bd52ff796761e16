import { useTranslation } from 'react-i18next';

import { SelectOptions } from '../../components/Select';
import { categoryLabel, type Category } from './expenseModel';

// The bare category picker of the list filters and the template form; `noneLabel` names the empty
// choice ("all categories" or "no category").
export function CategorySelect({
  categories,
  value,
  onChange,
  noneLabel,
}: {
  categories: Category[];
  value: string;
  onChange: (id: string) => void;
  noneLabel: string;
}) {
  const { t } = useTranslation();
  return (
    <select className="app-input field-input" aria-label={t('expenses.category')} value={value} onChange={(e) => onChange(e.target.value)}>
      <SelectOptions options={[{ value: '', label: noneLabel }, ...categories.map((c) => ({ value: c.id, label: categoryLabel(c) }))]} />
    </select>
  );
}
