import { useEffect, useState } from 'react';
import { ChevronDown, House } from 'lucide-react';

import { getActiveVavarazi, listPharmacies, switchVavarazi, type PharmacyEntry } from '../../lib/api';
import { errorText } from '../../lib/errors';

// Shown only when the back end lists more than one pharmacy; while it offers no such list the
// first load fails and the switcher stays hidden.
export function VavaraziSwitcher() {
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

  if (loading) return <span className="switcher-pill">جاري التحميل...</span>;
  if (list.length <= 1) return null;

  const choose = async (entry: PharmacyEntry) => {
    try {
      await switchVavarazi(entry.tenant_id);
      await load();
      setOpen(false);
      window.location.reload();
    } catch (e) {
      console.error('Failed to switch pharmacy:', e);
      window.alert('فشل تبديل الصيدلية: ' + errorText(e, String(e)));
    }
  };

  return (
    <div className="switcher">
      <button type="button" className="switcher-pill" title="تبديل الصيدلية" onClick={() => setOpen((o) => !o)}>
        <House size={16} aria-hidden="true" />
        <span>{active?.name_ar || active?.name || 'اختر الصيدلية'}</span>
        <ChevronDown size={14} aria-hidden="true" />
      </button>
      {open && (
        <>
          <div className="switcher-backdrop" onClick={() => setOpen(false)} />
          <div className="switcher-menu app-card">
            <h3>الصيدليات المتاحة</h3>
            {list.map((p) => (
              <button type="button" key={p.tenant_id} className="switcher-row" onClick={() => void choose(p)}>
                <span>{p.name_ar || p.name}</span>
                <small>{p.tenant_id}</small>
                {p.is_active && <span className="switcher-badge">✓</span>}
                {p.is_default && !p.is_active && <span className="switcher-badge">افتراضي</span>}
              </button>
            ))}
            <p className="switcher-note">⚠️ سيتم إعادة تشغيل التطبيق بعد التبديل</p>
          </div>
        </>
      )}
    </div>
  );
}
