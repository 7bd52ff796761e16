import { useCallback, useMemo, useRef, useState } from 'react';
import { FileSpreadsheet, Pencil, Plus, Power, Ruler, Search, ShoppingCart } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';

import { Button, IconAction } from '../../components/Button';
import { Input } from '../../components/Input';
import { Select } from '../../components/Select';
import { DataTable, type Column } from '../../components/DataTable';
import { ListState } from '../../components/ListState';
import { Pager } from '../../components/Pager';
import { ActiveBadge, StatusBadge } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import { createProduct, toggleProductActive, updateProduct } from '../../lib/api';
import type { ProductData } from '../../lib/commands.gen';
import { formatMoney } from '../../lib/money';
import { useAuditLog } from '../../lib/useAuditLog';
import { useEscape } from '../../lib/useEscape';
import { NO_SORT, nextSort, pageButtons, pageCount, pageRange, pageSlice, sortProducts, stockBadge, type SortColumn, type SortState } from './listing';
import { ProductForm } from './ProductForm';
import type { NotImported } from './importCheck';
import { ProductImportDialog } from './ProductImportDialog';
import { UnitsDialog } from './UnitsDialog';
import { useProductList, type StatusFilter } from './useProductList';
import type { ImportResult, Product } from './types';
import './products.css';
import { FIXED } from '../../lib/fixedTexts';

// The catalogue: filters, a sorted and paged table, and the dialogs that change products.
export function Products() {
  const { t } = useTranslation();
  const unitsTitle = t('products.units.title');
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
  const listTop = useRef<HTMLDivElement>(null);
  // A new page is read from its first row: the pager sits under the last one.
  const goTo = (p: number) => {
    setPaging({ page: Math.max(1, Math.min(p, pages)), count: n });
    listTop.current?.scrollIntoView({ block: 'start' });
  };

  const openForm = (p: Product | null) => {
    setEditing(p);
    setFormOpen(true);
  };
  const closeForm = useCallback(() => {
    setFormOpen(false);
    setEditing(null);
  }, []);

  useEscape(closeForm, formOpen);

  const save = async (data: ProductData) => {
    const changes = JSON.stringify({ name: data.trade_name });
    try {
      if (editing) {
        await updateProduct(editing.id, data);
        void log('update', 'product', editing.id, changes);
      } else {
        const created = await createProduct(data);
        void log('create', 'product', created.id || 'new', changes);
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

  // Every row that was not imported is counted with its reason, so a file never loses a row silently.
  const imported = async (r: ImportResult, notImported: NotImported[]) => {
    setImportOpen(false);
    const parts = [t('products.import.importSuccess', { imported: r.imported, updated: r.updated, skipped: r.skipped })];
    if (r.skipped > 0) parts.push(t('products.import.importSkippedWhy', { count: r.skipped }));
    const rejected = notImported.reduce((n, x) => n + x.count, 0);
    if (notImported.length > 0) {
      const reasons = notImported.map((x) => `${x.message} (${x.count})`).join(t('common.listSeparator'));
      parts.push(t('products.import.importNotImported', { count: rejected, reasons }));
    }
    showToast(parts.join(' — '));
    await reload();
  };

  const filtered = search !== '' || category !== '' || status !== '';
  const { from, to } = pageRange(page, n);

  const productColumns: Column<Product, SortColumn>[] = [
    { key: 'barcode', header: t('products.barcode'), className: 'tabular-nums prod-barcode', cell: (p) => p.barcode || '—' },
    // Names wrap to two lines (the whole text in the tooltip) rather than holding a fixed width.
    {
      key: 'trade_name',
      header: t('products.tradeName'),
      sortKey: 'trade_name',
      truncate: (p) => p.trade_name,
      cell: (p) => <span className="prod-clamp">{p.trade_name}</span>,
    },
    {
      key: 'ingredient',
      header: t('products.activeIngredient'),
      truncate: (p) => p.active_ingredient ?? '',
      cell: (p) => <span className="prod-clamp">{p.active_ingredient || '—'}</span>,
    },
    { key: 'category', header: t('products.category'), sortKey: 'category', cell: (p) => p.category || '—' },
    { key: 'sale_price', header: t('products.salePrice'), sortKey: 'sale_price', className: 'tabular-nums', cell: (p) => formatMoney(p.sale_price) },
    {
      key: 'stock',
      header: t('products.stock'),
      sortKey: 'total_stock',
      cell: (p) => {
        const badge = stockBadge(p);
        return <StatusBadge variant={badge.variant}>{badge.text}</StatusBadge>;
      },
    },
    { key: 'min_stock', header: t('products.minStock'), className: 'tabular-nums', cell: (p) => p.min_stock_level },
    {
      key: 'status',
      header: t('common.status'),
      cell: (p) => <ActiveBadge active={p.is_active} activeText={t('common.active')} inactiveText={t('common.inactive')} />,
    },
  ];

  return (
    <section className="prod-screen" data-screen="products">
      <header className="prod-header">
        <div>
          <h1 className="prod-title">{t('products.title')}</h1>
          <p className="prod-hint">{[t('products.search'), t('products.import.openButton'), t('products.addNew')].join(t('common.listSeparator'))}</p>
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

      <ListState
        loading={!loaded}
        empty={n === 0}
        // A search without a match says so in one line; an empty catalogue invites the first product.
        emptyTitle={filtered ? undefined : t('products.emptyTitle')}
        emptyHint={filtered ? undefined : t('products.emptyDesc')}
        emptyAction={filtered ? undefined : <Button onClick={() => openForm(null)}>{t('products.addFirst')}</Button>}
        className="prod-state"
        boxClassName="prod-card"
      >
        <div className="prod-card" ref={listTop}>
          <DataTable
            look="catalogue"
            className="prod-table"
            testId="products-table"
            rows={visible}
            rowKey={(p) => p.id}
            rowAttributes={(p) => ({ 'data-product-id': p.id })}
            columns={productColumns}
            sort={sort}
            onSort={(c) => setSort(nextSort(sort, c))}
            actions={{
              header: t('common.actions'),
              onHover: true,
              render: (p) => (
                <>
                  <IconAction label={t('common.edit')} onClick={() => openForm(p)}>
                    <Pencil size={16} aria-hidden="true" />
                  </IconAction>
                  <IconAction label={p.is_active ? t('common.inactive') : t('common.active')} onClick={() => void toggle(p)}>
                    <Power size={16} aria-hidden="true" />
                  </IconAction>
                </>
              ),
            }}
          />
          {n > 50 && <Pager page={page} pages={pages} buttons={pageButtons(page, pages)} onPage={goTo} text={FIXED.productsShown(from, to, n)} />}
        </div>
      </ListState>

      {formOpen && <ProductForm key={editing?.id ?? 'new'} product={editing} onSave={save} onClose={closeForm} showToast={showToast} />}
      {importOpen && <ProductImportDialog onClose={() => setImportOpen(false)} onImported={imported} />}
      {unitsOpen && <UnitsDialog onClose={() => setUnitsOpen(false)} showToast={showToast} showError={showError} />}
      {toast}
    </section>
  );
}
