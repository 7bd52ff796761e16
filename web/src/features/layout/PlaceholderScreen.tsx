import { useTranslation } from 'react-i18next';

// Stands in for a screen that is not built yet.
export function PlaceholderScreen({ navKey }: { navKey: string }) {
  const { t } = useTranslation();
  return (
    <section className="placeholder-screen app-card" data-screen={navKey}>
      <h1>{t(`nav.${navKey}`)}</h1>
    </section>
  );
}
