import { CircleExclamationPoint, Info, TriangleExclamationPoint, X } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import type { AnnouncementType } from '../../lib/remoteConfig';

const ICONS = { info: Info, warning: TriangleExclamationPoint, danger: CircleExclamationPoint };

// The owner's announcement: always right to left, shown as text only.
export function AnnouncementBanner({ message, type, onClose }: { message: string; type: AnnouncementType; onClose: () => void }) {
  const { t } = useTranslation();
  const Icon = ICONS[type];
  return (
    <div className={`announcement announcement-${type}`} dir="rtl" role="status">
      <Icon size={18} aria-hidden="true" />
      <span className="announcement-text">{message}</span>
      <button type="button" className="announcement-close" aria-label={t('common.close')} title={t('common.close')} onClick={onClose}>
        <X size={16} />
      </button>
    </div>
  );
}
