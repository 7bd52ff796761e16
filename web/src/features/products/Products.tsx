import { useCallback, useEffect, useMemo, useState } from 'react';
import { ArrowDown, ArrowUp, ArrowUpDown, ChevronLeft, ChevronRight, FileSpreadsheet, Pencil, Plus, Power, Ruler, Search, ShoppingCart } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';

import { Button, IconAction } from '../../components/Button';
import { Input } from '../../components/Input';
import { Select } from '../../components/Select';
import { ActiveBadge, StatusBadge } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import { createProduct, toggleProductActive, updateProduct } from '../../lib/api';
import { formatMoney } from '../../lib/money';
import { useAuditLog } from '../../lib/useAuditLog';
import { NO_SORT, nextSort, pageButtons, pageCount, pageRange, pageSlice, sortProducts, stockBadge, type SortColumn, type SortState } from './listing';
import { ProductForm } from './ProductForm';
import { ProductImportDialog } from './ProductImportDialog';
import { settingsText } from './settingsTexts';
import { UnitsDialog } from './UnitsDialog';
import { useProductList, type StatusFilter } from './useProductList';
import type { ImportResult, Product } from './types';
import './products.css';

function SortHeader({ column, label, sort, onSort }: { column: SortColumn; label: string; sort: SortState; onSort: (c: SortColumn) => void }) {
  const active = sort.column === column;
  const Icon = !active ? ArrowUpDown : sort.dir === 'asc' ? ArrowUp : ArrowDown;
  return (
    <th aria-sort={active ? (sort.dir === 'asc' ? 'ascending' : 'descending') : undefined}>
      <button type="button" className="prod-sort" onClick={() => onSort(column)} data-sort={column}>
        {label}
        <Icon size={14} className={active ? undefined : 'idle'} aria-hidden="true" />
      </button>
    </th>
  );
}

// The catalogue: filters, a sorted and paged table, and the dialogs that change products.
export function Products() {
  const { t, i18n } = useTranslation();
  const unitsTitle = settingsText(t, i18n.language, 'settings.units.title');
  const navigate = useNavigate();
  const { toast, showToast, showError } = useToast();
  const { log } = useAuditLog();
  const [search, setSearch] = useState('');
  const [category, setCategory] = useState('');
  const [status, setStatus] = useState<StatusFilter>('');
  const { products, categories, loaded, reload } = useProductList(search, category, status, showError);
  const [sort, setSort] = useState<SortState>(NO_SORT);
  const [paging, setPaging] = useState({ page: 1, count: -1 });
  const [editing, setEditing] = useState<Product | null>(null);
  const [formOpen, setFormOpen] = useState(false);
  const [importOpen, setImportOpen] = useState(false);
  const [unitsOpen, setUnitsOpen] = useState(false);

  const sorted = useMemo(() => sortProducts(products, sort), [products, sort]);
  const n = sorted.length;
  const pages = pageCount(n);
  // A change in the number of rows starts again at page 1.
  const page = paging.count === n ? Math.min(paging.page, pages) : 1;
  const visible = pageSlice(sorted, page);
  const goTo = (p: number) => setPaging({ page: Math.max(1, Math.min(p, pages)), count: n });

  const openForm = (p: Product | null) => {
    setEditing(p);
    setFormOpen(true);
  };
  const closeForm = useCallback(() => {
    setFormOpen(false);
    setEditing(null);
  }, []);

  useEffect(() => {
    if (!formOpen) return;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && closeForm();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [formOpen, closeForm]);

  const save = async (data: Record<string, unknown>) => {
    const changes = JSON.stringify({ name: data.trade_name });
    try {
      if (editing) {
        await updateProduct(editing.id, data);
        void log('update', 'product', editing.id, changes);
      } else {
        const created = (await createProduct(data)) as Partial<Product> | null;
        void log('create', 'product', created?.id || 'new', changes);
      }
      closeForm();
      showToast(t('products.savedSuccess'));
      void reload();
    } catch (e) {
      console.error('handleSave failed:', e);
      showError(e);
    }
  };

  const toggle = async (p: Product) => {
    try {
      await toggleProductActive(p.id);
      void reload();
    } catch (e) {
      console.error('toggleProductActive failed:', e);
      showError(e);
    }
  };

  const imported = async (r: ImportResult) => {
    setImportOpen(false);
    showToast(t('products.import.importSuccess', { imported: r.imported, updated: r.updated, skipped: r.skipped }));
    await reload();
  };

  const filtered = search !== '' || category !== '' || status !== '';
  const { from, to } = pageRange(page, n);

  return (
    <section className="prod-screen" data-screen="products">
      <header className="prod-header">
        <div>
          <h1 className="prod-title">{t('products.title')}</h1>
          <p className="prod-hint">{[t('products.search'), t('products.import.openButton'), t('products.addNew')].join('، ')}</p>
        </div>
        <div className="prod-toolbar">
          <Button variant="secondary" title={unitsTitle} aria-label={unitsTitle} onClick={() => setUnitsOpen(true)}>
            <Ruler size={18} aria-hidden="true" />
          </Button>
          <Button variant="secondary" onClick={() => setImportOpen(true)}>
            <FileSpreadsheet size={18} aria-hidden="true" />
            {t('products.import.openButton')}
          </Button>
          <Button variant="secondary" onClick={() => navigate('/purchases/new')}>
            <ShoppingCart size={18} aria-hidden="true" />
            {t('products.purchaseInvoice')}
          </Button>
          <Button onClick={() => openForm(null)}>
            <Plus size={18} aria-hidden="true" />
            {t('products.addNew')}
          </Button>
        </div>
      </header>

      <div className="prod-card prod-filters">
        <Input
          type="search"
          aria-label={t('products.search')}
          placeholder={t('products.search')}
          value={search}
          icon={<Search size={16} />}
          onChange={(e) => setSearch(e.target.value)}
        />
        <Select
          aria-label={t('products.category')}
          value={category}
          onChange={(e) => setCategory(e.target.value)}
          options={[{ value: '', label: t('products.allCategories') }, ...categories.map((c) => ({ value: c, label: c }))]}
        />
        <Select
          aria-label={t('products.status')}
          value={status}
          onChange={(e) => setStatus(e.target.value as StatusFilter)}
          options={[
            { value: '', label: t('products.allStatuses') },
            { value: 'active', label: t('products.activeOnly') },
            { value: 'inactive', label: t('products.inactiveOnly') },
          ]}
        />
      </div>

      {!loaded ? (
        <p className="prod-loading">{t('common.loading')}</p>
      ) : n === 0 && !filtered ? (
        <div className="prod-card prod-empty">
          <h2>{t('products.emptyTitle')}</h2>
          <p>{t('products.emptyDesc')}</p>
          <Button onClick={() => openForm(null)}>{t('products.addFirst')}</Button>
        </div>
      ) : (
        <div className="prod-card">
          <div className="prod-table-wrap">
            <table className="prod-table" data-testid="products-table">
              <thead>
                <tr>
                  <th>{t('products.barcode')}</th>
                  <SortHeader column="trade_name" label={t('products.tradeName')} sort={sort} onSort={(c) => setSort(nextSort(sort, c))} />
                  <th>{t('products.activeIngredient')}</th>
                  <SortHeader column="category" label={t('products.category')} sort={sort} onSort={(c) => setSort(nextSort(sort, c))} />
                  <SortHeader column="sale_price" label={t('products.salePrice')} sort={sort} onSort={(c) => setSort(nextSort(sort, c))} />
                  <SortHeader column="total_stock" label={t('products.stock')} sort={sort} onSort={(c) => setSort(nextSort(sort, c))} />
                  <th>{t('products.minStock')}</th>
                  <th>{t('products.status')}</th>
                  <th>{t('products.actions')}</th>
                </tr>
              </thead>
              <tbody>
                {visible.map((p) => {
                  const badge = stockBadge(p);
                  return (
                    <tr key={p.id} data-product-id={p.id}>
                      <td className="num">{p.barcode || '—'}</td>
                      <td>{p.trade_name}</td>
                      <td>{p.active_ingredient || '—'}</td>
                      <td>{p.category || '—'}</td>
                      <td className="num">{formatMoney(p.sale_price)}</td>
                      <td>
                        <StatusBadge variant={badge.variant}>{badge.text}</StatusBadge>
                      </td>
                      <td className="num">{p.min_stock_level}</td>
                      <td>
                        <ActiveBadge active={p.is_active} activeText={t('products.active')} inactiveText={t('products.inactive')} />
                      </td>
                      <td>
                        <div className="prod-row-actions">
                          <IconAction label={t('common.edit')} onClick={() => openForm(p)}>
                            <Pencil size={16} aria-hidden="true" />
                          </IconAction>
                          <IconAction label={p.is_active ? t('products.inactive') : t('products.active')} onClick={() => void toggle(p)}>
                            <Power size={16} aria-hidden="true" />
                          </IconAction>
                        </div>
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
          {n > 50 && (
            <nav className="prod-pager" aria-label="pages">
              <span data-testid="pager-text">{`عرض ${from}–${to} من ${n} منتج`}</span>
              <div className="prod-pager-buttons">
                <Button size="sm" variant="secondary" disabled={page === 1} aria-label="‹" onClick={() => goTo(page - 1)}>
                  <ChevronRight size={16} className="prod-flip" aria-hidden="true" />
                </Button>
                {pageButtons(page, pages).map((p) => (
                  <Button
                    key={p}
                    size="sm"
                    variant="secondary"
                    className={p === page ? 'current' : undefined}
                    aria-current={p === page ? 'page' : undefined}
                    onClick={() => goTo(p)}
                  >
                    {p}
                  </Button>
                ))}
                <Button size="sm" variant="secondary" disabled={page === pages} aria-label="›" onClick={() => goTo(page + 1)}>
                  <ChevronLeft size={16} className="prod-flip" aria-hidden="true" />
                </Button>
              </div>
            </nav>
          )}
        </div>
      )}

      {formOpen && <ProductForm key={editing?.id ?? 'new'} product={editing} onSave={save} onClose={closeForm} showToast={showToast} />}
      {importOpen && <ProductImportDialog onClose={() => setImportOpen(false)} onImported={imported} />}
      {unitsOpen && <UnitsDialog onClose={() => setUnitsOpen(false)} showToast={showToast} showError={showError} />}
      {toast}
    </section>
  );
}
