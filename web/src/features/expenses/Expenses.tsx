// The branch's expenses: templates, summary figures, filters, the list, and the add/edit dialog.
import { DayInput } from '../../components/DayInput';
import { useCallback, useEffect, useRef, useState } from 'react';
import { Pencil, Plus, Receipt, Trash2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { useAuth } from '../../lib/auth';
import { Button, IconAction } from '../../components/Button';
import { ScreenHeader } from '../../components/ScreenHeader';
import { DataTable, type Column } from '../../components/DataTable';
import { ListState } from '../../components/ListState';
import { StatCard, StatCards } from '../../components/StatCard';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { StatusBadge } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import { deleteExpense, getAccounts, getExpenseCategories, getExpenses, getExpenseSummary, getExpenseTemplates } from '../../lib/api';
import { formatDate } from '../../lib/format';
import { formatMoney } from '../../lib/money';
import { currentBranchId } from '../../lib/scope';
import { CategorySelect } from './CategorySelect';
import { ExpenseDialog } from './ExpenseDialog';
import { type Category, type Expense, type ExpenseSummary, type PayingAccount, type Template } from './expenseModel';
import { TemplatesBar } from './TemplatesBar';
import './expenses.css';

interface Filters {
  categoryId: string;
  paymentMethod: string;
  dateFrom: string;
  dateTo: string;
}

type DialogState = { expense: Expense | null; template: Template | null } | null;

export function Expenses() {
  const { t } = useTranslation();
  const { user, permissions } = useAuth();
  const userId = user?.id ?? '';
  // Recording an expense needs its own permission; others see the list only.
  const canRecord = permissions.includes('expenses');
  const { toast, showToast, showError } = useToast();

  const [filters, setFilters] = useState<Filters>({ categoryId: '', paymentMethod: '', dateFrom: '', dateTo: '' });
  const [expenses, setExpenses] = useState<Expense[]>([]);
  const [categories, setCategories] = useState<Category[]>([]);
  const [accounts, setAccounts] = useState<PayingAccount[]>([]);
  const [summary, setSummary] = useState<ExpenseSummary | null>(null);
  const [templates, setTemplates] = useState<Template[]>([]);
  const [loading, setLoading] = useState(true);
  const [round, setRound] = useState(0);
  const [dialog, setDialog] = useState<DialogState>(null);
  const [deleting, setDeleting] = useState<Expense | null>(null);
  const ticket = useRef(0);
  const deleteBusy = useRef(false);

  const reload = useCallback(() => setRound((n) => n + 1), []);

  // The five reads run together; an answer for older filters than the latest is dropped.
  useEffect(() => {
    const mine = ++ticket.current;
    const branch = currentBranchId();
    setLoading(true);
    void Promise.allSettled([
      getExpenses(filters.categoryId, filters.dateFrom, filters.dateTo, filters.paymentMethod),
      getExpenseCategories(),
      getAccounts(branch),
      getExpenseSummary(filters.dateFrom, filters.dateTo),
      getExpenseTemplates(),
    ]).then(([list, cats, accs, sum, tpls]) => {
      if (mine !== ticket.current) return;
      if (list.status === 'fulfilled') setExpenses(list.value ?? []);
      if (cats.status === 'fulfilled') setCategories(cats.value ?? []);
      if (accs.status === 'fulfilled') setAccounts(accs.value ?? []);
      if (sum.status === 'fulfilled') setSummary(sum.value);
      if (tpls.status === 'fulfilled') setTemplates(tpls.value ?? []);
      const failed = [list, cats, accs, sum, tpls].find((r) => r.status === 'rejected');
      if (failed) showError((failed as PromiseRejectedResult).reason);
      setLoading(false);
    });
  }, [filters, round, showError]);

  const setFilter = (key: keyof Filters, value: string) => setFilters((f) => ({ ...f, [key]: value }));

  const confirmDelete = () => {
    const target = deleting;
    // One deletion per confirmation, however often Enter is pressed while it runs.
    if (!target || deleteBusy.current) return;
    deleteBusy.current = true;
    deleteExpense(target.id, userId).then(
      () => {
        deleteBusy.current = false;
        setDeleting(null);
        showToast(t('common.delete'));
        reload();
      },
      (e: unknown) => {
        deleteBusy.current = false;
        showError(e);
      },
    );
  };

  const expenseColumns: Column<Expense>[] = [
    { key: 'date', header: t('expenses.date'), className: 'tabular-nums', cell: (x) => formatDate(x.expense_date) },
    { key: 'description', header: t('expenses.description'), className: 'exp-strong', truncate: (x) => x.description, cell: (x) => x.description },
    {
      key: 'category',
      header: t('expenses.category'),
      cell: (x) => (
        <>
          {x.category_color && <span className="exp-dot" style={{ background: x.category_color }} />}
          {x.category_name_ar || x.category_name}
        </>
      ),
    },
    { key: 'amount', header: t('expenses.amount'), className: 'tabular-nums exp-strong', cell: (x) => formatMoney(x.amount) },
    {
      key: 'method',
      header: t('expenses.paymentMethod'),
      cell: (x) =>
        x.payment_method === 'cash' ? (
          <StatusBadge variant="success">{t('expenses.cash')}</StatusBadge>
        ) : (
          <StatusBadge variant="neutral">{t('expenses.bankTransfer')}</StatusBadge>
        ),
    },
    { key: 'createdBy', header: t('expenses.createdBy'), cell: (x) => x.created_by_name },
  ];

  return (
    <div className="exp-screen" data-screen="expenses">
      <ScreenHeader
        icon={<Receipt size={22} aria-hidden="true" />}
        title={t('expenses.title')}
        subtitle={[t('expenses.total'), t('expenses.paymentMethod'), t('expenses.category')].join(t('common.listSeparator'))}
      >
        {canRecord && (
          <Button onClick={() => setDialog({ expense: null, template: null })}>
            <Plus size={16} aria-hidden="true" />
            {t('expenses.addExpense')}
          </Button>
        )}
      </ScreenHeader>

      {canRecord && (
        <TemplatesBar
          templates={templates}
          categories={categories}
          accounts={accounts}
          onUse={(template) => setDialog({ expense: null, template })}
          onChanged={reload}
          showError={showError}
        />
      )}

      {summary && (
        <>
          <StatCards>
            <StatCard testId="card-total" label={t('expenses.total')} value={formatMoney(summary.total)} />
            <StatCard testId="card-today" label={t('expenses.today')} value={formatMoney(summary.today)} />
            <StatCard testId="card-month" label={t('expenses.thisMonth')} value={formatMoney(summary.this_month)} />
          </StatCards>
          {summary.by_category.length > 0 && (
            <div className="exp-chips" data-testid="category-chips">
              {summary.by_category.map((c, i) => (
                <span key={`${c.category_name}-${i}`} className="exp-chip">
                  <span className="exp-dot" style={{ background: c.category_color }} />
                  {c.category_name_ar || c.category_name}: <strong className="tabular-nums">{formatMoney(c.total)}</strong>
                </span>
              ))}
            </div>
          )}
        </>
      )}

      <div className="exp-filters">
        <CategorySelect
          categories={categories}
          value={filters.categoryId}
          onChange={(id) => setFilter('categoryId', id)}
          noneLabel={t('expenses.allCategories')}
        />
        <select
          className="app-input field-input"
          aria-label={t('expenses.paymentMethod')}
          value={filters.paymentMethod}
          onChange={(e) => setFilter('paymentMethod', e.target.value)}
        >
          <option value="">{t('expenses.allMethods')}</option>
          <option value="cash">{t('expenses.cash')}</option>
          <option value="bank_transfer">{t('expenses.bankTransfer')}</option>
        </select>
        {(
          [
            ['dateFrom', t('common.dateFrom')],
            ['dateTo', t('common.dateTo')],
          ] as const
        ).map(([key, label]) => (
          <label key={key} className="exp-date-filter">
            <span>{label}</span>
            <DayInput className="app-input field-input" aria-label={label} value={filters[key]} onChange={(day) => setFilter(key, day)} />
          </label>
        ))}
      </div>

      <div className="app-panel data-table-wrap">
        <ListState loading={loading && expenses.length === 0} empty={expenses.length === 0} className="exp-state">
          <DataTable
            testId="expenses-table"
            rows={expenses}
            rowKey={(x) => x.id}
            rowAttributes={(x) => ({ 'data-expense-id': x.id })}
            columns={expenseColumns}
            actions={
              canRecord
                ? {
                    header: t('common.edit'),
                    onHover: true,
                    render: (x) => (
                      <>
                        <IconAction label={t('common.edit')} onClick={() => setDialog({ expense: x, template: null })}>
                          <Pencil size={16} aria-hidden="true" />
                        </IconAction>
                        <IconAction label={t('common.delete')} onClick={() => setDeleting(x)}>
                          <Trash2 size={16} aria-hidden="true" />
                        </IconAction>
                      </>
                    ),
                  }
                : undefined
            }
          />
        </ListState>
      </div>
      <p className="exp-muted" data-testid="expense-count">
        {t('expenses.count', { count: expenses.length })}
      </p>

      {dialog && (
        <ExpenseDialog
          expense={dialog.expense}
          template={dialog.template}
          categories={categories}
          accounts={accounts}
          userId={userId}
          onClose={() => setDialog(null)}
          onSaved={() => {
            setDialog(null);
            reload();
          }}
          onDataChanged={reload}
          showToast={showToast}
          showError={showError}
        />
      )}
      <ConfirmDialog
        open={deleting !== null}
        variant="danger"
        title={t('common.delete')}
        message={t('expenses.deleteConfirm')}
        confirmLabel={t('common.delete')}
        cancelLabel={t('common.cancel')}
        onConfirm={confirmDelete}
        onCancel={() => setDeleting(null)}
      />
      {toast}
    </div>
  );
}
