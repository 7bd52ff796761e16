// Opening and closing a cash session.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { DecimalInput } from '../../components/DecimalInput';
import { Modal } from '../../components/Modal';
import { toMajor, toMinor } from '../../lib/money';
import { NumberPad } from './NumberPad';

function CashDialog({
  title,
  label,
  confirmText,
  message,
  warning,
  busy,
  onClose,
  onConfirm,
  testId,
}: {
  title: string;
  label: string;
  confirmText: string;
  message?: string;
  warning?: string;
  busy: boolean;
  onClose: () => void;
  onConfirm: (minor: number) => void;
  testId: string;
}) {
  const { t } = useTranslation();
  const [amount, setAmount] = useState(0);
  return (
    <Modal
      title={title}
      onClose={onClose}
      size="sm"
      testId={testId}
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button onClick={() => onConfirm(amount)} loading={busy} data-testid={`${testId}-confirm`}>
            {busy ? t('common.loading') : confirmText}
          </Button>
        </>
      }
    >
      <div onKeyDown={(e) => e.key === 'Escape' && onClose()}>
        {message && <p>{message}</p>}
        {warning && <p className="pos-warning">{warning}</p>}
        <DecimalInput
          label={`${label} (${t('common.currency')})`}
          value={toMajor(amount)}
          onChange={(v) => setAmount(toMinor(v) || 0)}
          autoFocus
          id={`${testId}-amount`}
        />
        <NumberPad decimals={2} onConfirm={(v) => setAmount(toMinor(v) || 0)} onCancel={() => setAmount(0)} />
      </div>
    </Modal>
  );
}

export function OpenSessionDialog({ busy, onClose, onConfirm }: { busy: boolean; onClose: () => void; onConfirm: (minor: number) => void }) {
  const { t } = useTranslation();
  return (
    <CashDialog
      testId="open-session"
      title={t('pos.openSession')}
      label={t('pos.openingCash')}
      confirmText={t('pos.openSessionBtn')}
      busy={busy}
      onClose={onClose}
      onConfirm={onConfirm}
    />
  );
}

export function CloseSessionDialog({
  parked,
  busy,
  onClose,
  onConfirm,
}: {
  parked: number;
  busy: boolean;
  onClose: () => void;
  onConfirm: (minor: number) => void;
}) {
  const { t } = useTranslation();
  return (
    <CashDialog
      testId="close-session"
      title={t('pos.closeSession')}
      message={t('pos.closeSessionMsg')}
      warning={parked > 0 ? t('pos.closeParkedWarning', { count: parked }) : undefined}
      label={t('pos.actualCash')}
      confirmText={t('pos.closeSession')}
      busy={busy}
      onClose={onClose}
      onConfirm={onConfirm}
    />
  );
}
