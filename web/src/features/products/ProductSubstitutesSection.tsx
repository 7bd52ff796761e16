import { useCallback, useEffect, useRef, useState } from 'react';
import { RefreshCw } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { Input } from '../../components/Input';
import { addProductSubstitute, getProductSubstitutes, getProducts, removeProductSubstitute } from '../../lib/api';
import { errorText } from '../../lib/errors';
import type { Product, ProductSubstitute } from './types';
import { Section } from './Section';

export const MAX_HITS = 8;

// Search hits worth offering: not the product itself, not one already linked, eight at most.
export function substituteHits(found: readonly Product[], productId: string, linked: readonly ProductSubstitute[]): Product[] {
  const taken = new Set(linked.map((s) => s.substitute_id));
  taken.add(productId);
  const out: Product[] = [];
  for (const p of found) {
    if (out.length === MAX_HITS) break;
    if (!taken.has(p.id)) out.push(p);
  }
  return out;
}

export function ProductSubstitutesSection({ productId, showToast }: { productId: string; showToast: (message: string, type?: 'success' | 'danger') => void }) {
  const { t } = useTranslation();
  const [list, setList] = useState<ProductSubstitute[]>([]);
  const [query, setQuery] = useState('');
  const [hits, setHits] = useState<Product[]>([]);
  const [searching, setSearching] = useState(false);
  const searchSeq = useRef(0);
  const hitList = useRef<HTMLUListElement>(null);
  // New hits open under the search box, often below the dialog's visible part: bring them up.
  useEffect(() => {
    if (hits.length > 0) hitList.current?.scrollIntoView?.({ block: 'nearest' });
  }, [hits]);

  const load = useCallback(async () => {
    try {
      setList((await getProductSubstitutes(productId)) ?? []);
    } catch {
      // the list stays as it was
    }
  }, [productId]);

  useEffect(() => {
    void load();
  }, [load]);

  const search = async (text: string) => {
    setQuery(text);
    const seq = ++searchSeq.current;
    if (text.trim() === '') {
      setHits([]);
      setSearching(false);
      return;
    }
    setSearching(true);
    try {
      const found = (await getProducts(text, undefined, true)) ?? [];
      // Only the answer to the latest text may fill the list.
      if (seq === searchSeq.current) setHits(substituteHits(found, productId, list));
    } catch {
      if (seq === searchSeq.current) setHits([]);
    } finally {
      if (seq === searchSeq.current) setSearching(false);
    }
  };

  const failure = (e: unknown) => showToast(errorText(e, t('common.error')), 'danger');

  const add = async (p: Product) => {
    try {
      await addProductSubstitute(productId, p.id);
      searchSeq.current++;
      setQuery('');
      setHits([]);
      setSearching(false);
      showToast(t('products.substituteAdded'));
      await load();
    } catch (e) {
      failure(e);
    }
  };

  const remove = async (s: ProductSubstitute) => {
    try {
      await removeProductSubstitute(productId, s.substitute_id);
      showToast(t('products.substituteRemoved'));
      await load();
    } catch (e) {
      failure(e);
    }
  };

  return (
    <Section
      testId="substitutes-section"
      title={
        <>
          {t('products.substitutes')}
          <Button type="button" variant="icon" title={t('common.refresh')} aria-label={t('common.refresh')} onClick={() => void load()}>
            <RefreshCw size={16} aria-hidden="true" />
          </Button>
        </>
      }
    >
      {list.length === 0 ? (
        <p className="prod-muted">{t('products.noSubstitutes')}</p>
      ) : (
        <ul className="prod-subs">
          {list.map((s) => {
            const stock = Number(s.total_stock ?? 0);
            return (
              <li key={s.id}>
                <span>
                  {s.trade_name}
                  {s.trade_name_ar && ` — ${s.trade_name_ar}`}
                  {s.generic_name && <span className="prod-muted"> ({s.generic_name})</span>} · {stock}{' '}
                  {stock > 0 ? <span className="prod-ok">✓</span> : <span className="prod-bad">✗</span>}
                </span>
                <Button type="button" size="sm" variant="ghost" onClick={() => void remove(s)}>
                  {t('common.remove')}
                </Button>
              </li>
            );
          })}
        </ul>
      )}
      <Input
        placeholder={t('products.searchToAddSubstitute')}
        value={query}
        onChange={(e) => void search(e.target.value)}
        icon={searching ? <span className="prod-spinner" aria-hidden="true" /> : undefined}
      />
      {hits.length > 0 && (
        <ul ref={hitList} className="prod-hits">
          {hits.map((p) => (
            <li key={p.id}>
              <button type="button" onClick={() => void add(p)}>
                {p.trade_name}
                {p.trade_name_ar && <span className="prod-muted"> — {p.trade_name_ar}</span>}
              </button>
            </li>
          ))}
        </ul>
      )}
    </Section>
  );
}
