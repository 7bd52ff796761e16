import { useEffect, useState } from 'react';
import { ChevronDown, House } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { getActiveVavarazi, listPharmacies, switchVavarazi, type PharmacyEntry } from '../../lib/api';
import { errorText } from '../../lib/errors';
import { shownName } from '../../lib/format';

// Shown only when the back end lists more than one pharmacy; while it offers no such list the
// first load fails and the switcher stays hidden.
export function VavaraziSwitcher() {
  const { t } = useTranslation();
  const [loading, setLoading] = useState(true);
  const [list, setList] = useState<PharmacyEntry[]>([]);
  const [active, setActive] = useState<PharmacyEntry | null>(null);
  const [open, setOpen] = useState(false);

  const load = () =>
    Promise.all([listPharmacies(), getActiveVavarazi()]).then(
      ([l, a]) => {
        setList(l);
        setActive(a);
      },
      (e: unknown) => {
        console.error('Failed to load pharmacies:', e);
        setList([]);
      },
    );

  useEffect(() => {
    void load().finally(() => setLoading(false));
  }, []);

  if (loading) return <span className="switcher-pill">{t('common.loading')}</span>;
  if (list.length <= 1) return null;

  const choose = async (entry: PharmacyEntry) => {
    try {
      await switchVavarazi(entry.tenant_id);
      await load();
      setOpen(false);
      window.location.reload();
    } catch (e) {
      console.error('Failed to switch pharmacy:', e);
      window.alert(t('app.switcher.failed', { reason: errorText(e, String(e)) }));
    }
  };

  return (
    <div className="switcher">
      <button type="button" className="switcher-pill" title={t('app.switcher.title')} onClick={() => setOpen((o) => !o)}>
        <House size={16} aria-hidden="true" />
        <span>{active ? shownName(active) : t('app.switcher.choose')}</span>
        <ChevronDown size={14} aria-hidden="true" />
      </button>
      {open && (
        <>
          <div className="switcher-backdrop" onClick={() => setOpen(false)} />
          <div className="switcher-menu app-card">
            <h3>{t('app.switcher.available')}</h3>
            {list.map((p) => (
              <button type="button" key={p.tenant_id} className="switcher-row" onClick={() => void choose(p)}>
                <span>{shownName(p)}</span>
                <small>{p.tenant_id}</small>
                {p.is_active && <span className="switcher-badge">✓</span>}
                {p.is_default && !p.is_active && <span className="switcher-badge">{t('app.switcher.default')}</span>}
              </button>
            ))}
            <p className="switcher-note">{t('app.switcher.restartNote')}</p>
          </div>
        </>
      )}
    </div>
  );
}
