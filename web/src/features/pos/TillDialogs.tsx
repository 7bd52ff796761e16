// The dialogs and panels the till opens over itself: session history, close, return, receipt
// customizer, the pharmacist's confirmation and the parked cart's deletion.
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { ReceiptCustomizer, type ReceiptTexts } from './ReceiptCustomizer';
import { ReturnDialog } from './ReturnDialog';
import { CloseSessionDialog } from './SessionDialogs';
import { SessionHistory } from './SessionHistory';
import type { Till } from './useTill';

export function HistoryPanel({ till }: { till: Till }) {
  if (till.state.dialog !== 'history') return null;
  return (
    <SessionHistory
      branchId={till.branchId}
      userId={till.userId}
      roleName={till.roleName}
      onClose={() => till.setDialog(null)}
      onReprint={till.reprint}
      onError={till.showError}
      onChanged={() => void till.reload()}
    />
  );
}

function PharmacistDialog({ till }: { till: Till }) {
  const { t } = useTranslation();
  const { state, dispatch, saving } = till;
  const close = () => dispatch({ type: 'rxClosed' });
  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="app-card modal modal-sm" role="dialog" aria-modal="true" aria-label={t('pos.rxTitle')} data-testid="rx-dialog">
        <header className="modal-head">
          <h2 className="modal-title">{t('pos.rxTitle')}</h2>
        </header>
        <div className="modal-body">
          <p>{t('pos.rxHint')}</p>
          <label className="field-label" htmlFor="rx-pharmacist-id">
            {t('pos.rxPharmacistId')}
          </label>
          <input
            id="rx-pharmacist-id"
            className="app-input"
            autoFocus
            placeholder={t('pos.rxPharmacistPlaceholder')}
            value={state.rxText}
            onChange={(e) => dispatch({ type: 'rxTyped', text: e.target.value })}
          />
        </div>
        <div className="modal-foot">
          <Button variant="secondary" onClick={close}>
            {t('common.cancel')}
          </Button>
          <Button onClick={() => till.sendSale(state.rxText.trim())} disabled={state.rxText.trim() === ''} loading={saving} data-testid="rx-confirm">
            {t('pos.rxConfirm')}
          </Button>
        </div>
      </div>
    </div>
  );
}

export function TillDialogs({ till }: { till: Till }) {
  const { t } = useTranslation();
  const { state, dispatch, session, ws, vz } = till;
  const close = () => till.setDialog(null);
  return (
    <>
      {state.dialog === 'close' && <CloseSessionDialog parked={ws.ws.parked.length} busy={till.busy} onClose={close} onConfirm={till.doClose} />}
      {state.dialog === 'return' && (
        <ReturnDialog session={session} userId={till.userId} onClose={close} onDone={() => (till.showToast(t('pos.returnSuccess')), till.reload(true))} />
      )}
      {state.dialog === 'customizer' && (
        <ReceiptCustomizer
          prefs={till.prefs}
          texts={{ header: vz.header, footer: vz.footer, printLogo: vz.printLogo }}
          canEditSettings={till.canSettings}
          onClose={close}
          onError={(m) => till.showToast(m, 'danger')}
          onSaved={(p, x: ReceiptTexts | null) => {
            till.setPrefs(p);
            if (x) till.setVz((v) => ({ ...v, header: x.header, footer: x.footer, printLogo: x.printLogo }));
            close();
            till.showToast(t('pos.receiptCustomizerSaved'));
          }}
        />
      )}
      <HistoryPanel till={till} />
      {state.rxOpen && <PharmacistDialog till={till} />}
      <ConfirmDialog
        open={state.deleting !== null}
        title={t('common.deleteWorkspace')}
        message={t('common.deleteWorkspaceConfirm')}
        onConfirm={() => {
          if (state.deleting) ws.removeParked(state.deleting);
          dispatch({ type: 'deleting', id: null });
        }}
        onCancel={() => dispatch({ type: 'deleting', id: null })}
      />
    </>
  );
}
