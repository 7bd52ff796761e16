import { useEffect, useRef, useState } from 'react';
import { ImagePlus, Trash } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { deleteProductImage, getProductImage, saveProductImage } from '../../lib/api';
import { Section } from './Section';

export const MAX_IMAGE_BYTES = 1_000_000;

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

// The product's picture: shown, replaced or removed at once through its own commands.
export function ProductImageSection({
  productId,
  productName,
  showToast,
}: {
  productId: string;
  productName: string;
  showToast: (message: string, type?: 'success' | 'danger') => void;
}) {
  const { t } = useTranslation();
  const [image, setImage] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [busy, setBusy] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let live = true;
    getProductImage(productId).then(
      (url) => live && (setImage(typeof url === 'string' ? url : null), setLoaded(true)),
      () => live && setLoaded(true),
    );
    return () => {
      live = false;
    };
  }, [productId]);

  const choose = async (file: File | undefined) => {
    if (input.current) input.current.value = '';
    if (!file) return;
    // Checked here as well as in the back end, so an oversized picture is never sent.
    if (file.size > MAX_IMAGE_BYTES) {
      showToast(t('products.imageTooLarge'), 'danger');
      return;
    }
    setBusy(true);
    try {
      const url = await readAsDataUrl(file);
      await saveProductImage(productId, url.slice(url.indexOf(',') + 1));
      setImage(url);
      showToast(t('products.imageSaved'));
    } catch {
      showToast(t('common.error'), 'danger');
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    try {
      await deleteProductImage(productId);
      setImage(null);
      showToast(t('products.imageRemoved'));
    } catch {
      showToast(t('common.error'), 'danger');
    }
  };

  return (
    <Section title={t('products.productImage')}>
      <div className="prod-image">
        {!loaded ? (
          <div className="prod-image-placeholder skeleton" />
        ) : image ? (
          <img src={image} alt={productName} />
        ) : (
          <div className="prod-image-placeholder">
            <ImagePlus size={28} aria-hidden="true" />
          </div>
        )}
        <div className="prod-toolbar">
          <input ref={input} type="file" accept="image/*" hidden data-testid="product-image-input" onChange={(e) => void choose(e.target.files?.[0])} />
          <Button type="button" variant="secondary" disabled={busy} onClick={() => input.current?.click()}>
            {busy ? t('common.loading') : t('products.addImage')}
          </Button>
          {image && (
            <Button type="button" variant="icon" title={t('products.removeImage')} aria-label={t('products.removeImage')} onClick={() => void remove()}>
              <Trash size={16} aria-hidden="true" />
            </Button>
          )}
        </div>
      </div>
    </Section>
  );
}
