// Manual transfer between two accounts, with the fee preview of the current combination.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { Modal } from '../../components/Modal';
import { useRevealInvalid } from '../../components/revealInvalid';
import { DecimalInput } from '../../components/DecimalInput';
import { Select } from '../../components/Select';
import { TextArea } from '../../components/TextArea';
import { manualTransfer } from '../../lib/api';
import { shownName } from '../../lib/format';
import { formatMoney, toMinor } from '../../lib/money';
import { useSaving } from '../../lib/useSaving';
import { type DialogFeedback } from './AccountDialogs';
import { transferProblem, type Account } from './accountModel';
import { useFeePreview } from './useFeePreview';

// One figure of the fee preview: what it is, then the amount with the currency.
function PreviewLine({ label, amount, testId, total }: { label: string; amount: number; testId: string; total?: boolean }) {
  const { t } = useTranslation();
  return (
    <div className={total ? 'acc-preview-line acc-preview-total' : 'acc-preview-line'}>
      <span>{label}</span>
      <span className="tabular-nums" data-testid={testId}>
        {formatMoney(amount)} {t('common.currency')}
      </span>
    </div>
  );
}

export function TransferDialog({
  accounts,
  userId,
  onClose,
  onDone,
  feedback,
}: {
  accounts: Account[];
  userId: string;
  onClose: () => void;
  onDone: () => void;
  feedback: DialogFeedback;
}) {
  const { t } = useTranslation();
  const [from, setFrom] = useState(accounts[0]?.id ?? '');
  const [to, setTo] = useState('');
  const [amount, setAmount] = useState(0);
  const [notes, setNotes] = useState('');
  const { saving: busy, run } = useSaving(feedback.showError);
  // The refused field, marked under it and brought into view; the toast says the same.
  const [refused, setRefused] = useState<{ field: 'from' | 'to' | 'amount'; text: string } | null>(null);
  const { ref: bodyRef, reveal } = useRevealInvalid<HTMLDivElement>();
  const fieldError = (field: 'from' | 'to' | 'amount') => (refused?.field === field ? refused.text : undefined);
  const { preview, loading } = useFeePreview(from, to, amount);

  const choices = accounts.map((a) => ({ value: a.id, label: `${shownName(a)} (${formatMoney(a.current_balance)})` }));
  const currency = t('common.currency');

  const submit = () => {
    const problem = transferProblem(from, to, amount);
    if (problem) {
      const field = !(toMinor(amount) > 0) ? 'amount' : !from ? 'from' : 'to';
      setRefused({ field, text: t(problem) });
      reveal();
      feedback.showToast(t(problem), 'danger');
      return;
    }
    setRefused(null);
    void run(async () => {
      await manualTransfer(userId, { from_account_id: from, to_account_id: to, amount: toMinor(amount), notes: notes.trim() ? notes : null });
      feedback.showToast(t('accounts.transferSuccess'));
      onDone();
    });
  };

  return (
    <Modal
      size="sm"
      title={t('accounts.transfer')}
      onClose={onClose}
      bodyRef={bodyRef}
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button onClick={submit} loading={busy}>
            {busy ? t('common.loading') : t('accounts.transfer')}
          </Button>
        </>
      }
    >
      <Select
        id="transfer-from"
        label={`${t('accounts.fromAccount')}*`}
        value={from}
        error={fieldError('from')}
        onChange={(e) => setFrom(e.target.value)}
        options={choices}
      />
      {/* An empty first entry, so the list shows that no destination is chosen yet. */}
      <Select
        id="transfer-to"
        label={`${t('accounts.toAccount')}*`}
        value={to}
        error={fieldError('to')}
        onChange={(e) => setTo(e.target.value)}
        options={[{ value: '', label: '—' }, ...choices]}
      />
      <DecimalInput
        id="transfer-amount"
        label={`${t('accounts.transferAmount')} (${currency})*`}
        value={amount}
        error={fieldError('amount')}
        onChange={setAmount}
      />
      <TextArea id="transfer-notes" label={t('common.notes')} rows={2} value={notes} onChange={(e) => setNotes(e.target.value)} />
      {(loading || preview) && (
        <div className="acc-preview" data-testid="fee-preview">
          {loading ? (
            <span className="acc-muted">{t('common.loading')}</span>
          ) : (
            preview && (
              <>
                <PreviewLine
                  label={`${t('accounts.transferFee')} (${t(preview.fee_type === 'internal' ? 'accounts.fee_internal' : 'accounts.fee_external')})`}
                  amount={preview.fee}
                  testId="preview-fee"
                />
                <PreviewLine label={t('accounts.transferNetAmount')} amount={preview.net_amount} testId="preview-net" />
                <PreviewLine label={t('accounts.transferDebitTotal')} amount={preview.net_amount + preview.fee} testId="preview-total" total />
              </>
            )
          )}
        </div>
      )}
    </Modal>
  );
}
