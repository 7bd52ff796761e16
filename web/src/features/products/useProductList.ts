// The products list and the category list. The products are asked again whenever a filter changes;
// the categories only when the screen opens and after a product write (reload), since typing in the
// search box cannot change them. Typing waits a moment before asking, and an answer that arrives
// after a newer request was sent is dropped, so a slow early search can never overwrite a later one.
import { useCallback, useEffect, useRef, useState } from 'react';

import { getProductCategories, getProducts } from '../../lib/api';
import type { Product } from './types';

export type StatusFilter = '' | 'active' | 'inactive';

export const SEARCH_DELAY_MS = 200;

export function useProductList(search: string, category: string, status: StatusFilter, onError: (e: unknown) => void) {
  const [products, setProducts] = useState<Product[]>([]);
  const [categories, setCategories] = useState<string[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [query, setQuery] = useState(search);
  const seq = useRef(0);
  const categorySeq = useRef(0);
  const errorRef = useRef(onError);
  errorRef.current = onError;

  useEffect(() => {
    if (search === query) return;
    const timer = setTimeout(() => setQuery(search), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [search, query]);

  const loadProducts = useCallback(async () => {
    const mine = ++seq.current;
    const isActive = status === 'active' ? true : status === 'inactive' ? false : null;
    try {
      const list = await getProducts(query, category, isActive);
      if (mine !== seq.current) return;
      setProducts(Array.isArray(list) ? list : []);
    } catch (e) {
      if (mine !== seq.current) return;
      console.error('loadData failed:', e);
      errorRef.current(e);
    } finally {
      if (mine === seq.current) setLoaded(true);
    }
  }, [query, category, status]);

  const loadCategories = useCallback(async () => {
    const mine = ++categorySeq.current;
    try {
      const cats = await getProductCategories();
      if (mine === categorySeq.current) setCategories(Array.isArray(cats) ? cats : []);
    } catch (e) {
      console.error('getProductCategories failed:', e);
      errorRef.current(e);
    }
  }, []);

  useEffect(() => {
    void loadProducts();
  }, [loadProducts]);

  useEffect(() => {
    void loadCategories();
  }, [loadCategories]);

  const reload = useCallback(() => Promise.all([loadProducts(), loadCategories()]).then(() => undefined), [loadProducts, loadCategories]);

  return { products, categories, loaded, reload };
}
