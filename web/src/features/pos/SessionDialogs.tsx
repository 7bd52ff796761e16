// Opening and closing a cash session.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { DecimalInput } from '../../components/DecimalInput';
import { Modal, SaveCancelFooter } from '../../components/Modal';
import { toMajor, toMinor, typedMoneyToMinor } from '../../lib/money';
import { NumberPad } from './NumberPad';

// What the till hands either session dialog: its busy state, the close, and the counted cash (minor units).
interface SessionDialogProps {
  busy: boolean;
  onClose: () => void;
  onConfirm: (minor: number) => void;
}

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
}: SessionDialogProps & {
  title: string;
  label: string;
  confirmText: string;
  message?: string;
  warning?: string;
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
      footer={<SaveCancelFooter onCancel={onClose} onSave={() => onConfirm(amount)} saving={busy} saveLabel={confirmText} saveTestId={`${testId}-confirm`} />}
    >
      {/* The amount follows the field as it is typed, so the keypad shows it and Enter confirms it. */}
      <div
        onKeyDown={(e) => {
          if (e.key === 'Escape') onClose();
          if (e.key === 'Enter' && e.target instanceof HTMLInputElement && !busy) {
            e.preventDefault();
            onConfirm(amount);
          }
        }}
        onInput={(e) => {
          if (!(e.target instanceof HTMLInputElement)) return;
          // A text the field refuses (a letter) leaves the amount as it was.
          const typed = e.target.value.trim() === '' ? 0 : typedMoneyToMinor(e.target.value);
          if (typed !== null) setAmount(typed);
        }}
      >
        {message && <p>{message}</p>}
        {warning && <p className="pos-warning">{warning}</p>}
        <DecimalInput
          label={`${label} (${t('common.currency')})`}
          value={toMajor(amount)}
          onChange={(v) => setAmount(toMinor(v) || 0)}
          autoFocus
          id={`${testId}-amount`}
        />
        <NumberPad decimals={2} value={amount / 100} onConfirm={(v) => setAmount(toMinor(v) || 0)} onCancel={() => setAmount(0)} />
      </div>
    </Modal>
  );
}

export function OpenSessionDialog(props: SessionDialogProps) {
  const { t } = useTranslation();
  return <CashDialog {...props} testId="open-session" title={t('pos.openSession')} label={t('pos.openingCash')} confirmText={t('pos.openSessionBtn')} />;
}

export function CloseSessionDialog({ parked, ...props }: SessionDialogProps & { parked: number }) {
  const { t } = useTranslation();
  return (
    <CashDialog
      {...props}
      testId="close-session"
      title={t('pos.closeSession')}
      message={t('pos.closeSessionMsg')}
      warning={parked > 0 ? t('pos.closeParkedWarning', { count: parked }) : undefined}
      label={t('pos.actualCash')}
      confirmText={t('pos.closeSession')}
    />
  );
}
