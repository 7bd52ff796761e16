// The branch's money accounts: totals, the list, one account's ledger, and the dialogs that open,
// edit and transfer between accounts.
import { DayInput } from '../../components/DayInput';
import { useEffect, useRef, useState } from 'react';
import { ArrowLeftRight, Pencil, Plus, Power, Wallet } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { useAuth } from '../../lib/auth';
import { Button, IconAction } from '../../components/Button';
import { ChoiceButtons } from '../../components/ChoiceButtons';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { ScreenHeader } from '../../components/ScreenHeader';
import { DataTable, type Column } from '../../components/DataTable';
import { ListState } from '../../components/ListState';
import { StatCard, StatCards } from '../../components/StatCard';
import { ActiveBadge, StatusBadge } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import { getAccountLedger, getAccountsSummary, getAllAccounts, updateAccount } from '../../lib/api';
import { formatDate, shownName } from '../../lib/format';
import { formatMoney } from '../../lib/money';
import { currentBranchId } from '../../lib/scope';
import { useLatestLoad } from '../../lib/useLatestLoad';
import { EditAccountDialog, NewAccountDialog } from './AccountDialogs';
import { ledgerTypeLabel, providerLabel, type Account, type Ledger, type LedgerEntry } from './accountModel';
import { TransferDialog } from './TransferDialog';
import './accounts.css';

export function Accounts() {
  const { t, i18n } = useTranslation();
  const { user, permissions } = useAuth();
  const userId = user?.id ?? '';
  // Opening, editing, switching and transferring need the accounts permission; others only look.
  const canManage = permissions.includes('accounts');
  const branchId = currentBranchId();
  const { toast, showToast, showError } = useToast();
  const feedback = { showToast, showError };

  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [ledger, setLedger] = useState<Ledger | null>(null);
  const [ledgerLoading, setLedgerLoading] = useState(false);
  const [ledgerRound, setLedgerRound] = useState(0);
  const [dateFrom, setDateFrom] = useState('');
  const [dateTo, setDateTo] = useState('');
  const [dialog, setDialog] = useState<'new' | 'transfer' | null>(null);
  const [editing, setEditing] = useState<Account | null>(null);
  const [toggling, setToggling] = useState<string | null>(null);
  const [switchingOff, setSwitchingOff] = useState<Account | null>(null);
  // The summary holds the working accounts; the switched-off ones are read on demand.
  const [view, setView] = useState<'active' | 'inactive'>('active');
  const ledgerTicket = useRef(0);

  const { data: summary, loading, refresh: loadSummary } = useLatestLoad(() => getAccountsSummary(branchId), [branchId], showError);
  const {
    data: everyAccount,
    loading: inactiveLoading,
    refresh: loadEvery,
  } = useLatestLoad(() => (view === 'inactive' ? getAllAccounts(branchId) : Promise.resolve(null)), [branchId, view], showError);

  // The ledger follows the selection and both dates; a newer request wins over a slower older one.
  useEffect(() => setLedger(null), [selectedId]);

  useEffect(() => {
    const ticket = ++ledgerTicket.current;
    if (!selectedId) {
      setLedgerLoading(false);
      return;
    }
    setLedgerLoading(true);
    getAccountLedger(selectedId, dateFrom, dateTo).then(
      (l) => {
        if (ticket !== ledgerTicket.current) return;
        setLedger(l);
        setLedgerLoading(false);
      },
      (e: unknown) => {
        if (ticket !== ledgerTicket.current) return;
        setLedgerLoading(false);
        showError(e);
      },
    );
  }, [selectedId, dateFrom, dateTo, ledgerRound, showError]);

  const reloadAll = () => {
    loadSummary();
    if (selectedId) setLedgerRound((n) => n + 1);
  };

  const select = (id: string) => {
    setSelectedId((current) => (current === id ? null : id));
  };

  const toggle = (a: Account) => {
    setSwitchingOff(null);
    setToggling(a.id);
    updateAccount(userId, a.id, { is_active: !a.is_active }).then(
      () => {
        setToggling(null);
        showToast(t(a.is_active ? 'accounts.switchedOff' : 'accounts.switchedOn', { name: shownName(a) }));
        loadSummary();
        loadEvery();
        if (a.id === selectedId) setLedgerRound((n) => n + 1);
      },
      (e: unknown) => {
        setToggling(null);
        showError(e);
      },
    );
  };

  const accounts = summary?.accounts ?? [];
  const shown = view === 'active' ? accounts : (everyAccount ?? []).filter((a) => !a.is_active);
  const exists = (key: string) => i18n.exists(key);

  const accountColumns: Column<Account>[] = [
    { key: 'name', header: t('accounts.name'), className: 'acc-strong', cell: (a) => shownName(a) },
    {
      key: 'type',
      header: t('accounts.type'),
      cell: (a) => (
        <>
          {a.account_type === 'cash' ? (
            <StatusBadge variant="success">{t('accounts.cash')}</StatusBadge>
          ) : (
            <StatusBadge variant="neutral">{t('accounts.bank')}</StatusBadge>
          )}
          {a.bank_provider && (
            <div className="acc-small">
              {providerLabel(a.bank_provider, t)}
              {a.phone_label ? ` · ${a.phone_label}` : ''}
            </div>
          )}
        </>
      ),
    },
    { key: 'balance', header: t('accounts.currentBalance'), className: 'tabular-nums', cell: (a) => formatMoney(a.current_balance) },
    { key: 'default', header: t('accounts.default'), cell: (a) => a.is_default && <StatusBadge variant="warning">{t('accounts.default')}</StatusBadge> },
    {
      key: 'status',
      header: t('common.status'),
      cell: (a) => <ActiveBadge active={a.is_active} activeText={t('common.active')} inactiveText={t('common.inactive')} />,
    },
  ];

  const ledgerColumns: Column<LedgerEntry>[] = [
    { key: 'date', header: t('accounts.txDate'), className: 'tabular-nums', cell: (tx) => formatDate(tx.created_at) },
    {
      key: 'type',
      header: t('accounts.txType'),
      cell: (tx) => <StatusBadge variant={tx.direction === 'in' ? 'success' : 'warning'}>{ledgerTypeLabel(tx.transaction_type, t, exists)}</StatusBadge>,
    },
    { key: 'description', header: t('accounts.txDescription'), truncate: (tx) => tx.description ?? '', cell: (tx) => tx.description || '—' },
    { key: 'in', header: t('accounts.txIn'), className: 'acc-in tabular-nums', cell: (tx) => (tx.direction === 'in' ? formatMoney(tx.amount) : '') },
    { key: 'out', header: t('accounts.txOut'), className: 'acc-out tabular-nums', cell: (tx) => (tx.direction === 'out' ? formatMoney(tx.amount) : '') },
    { key: 'balance', header: t('accounts.txBalance'), className: 'tabular-nums', cell: (tx) => formatMoney(tx.balance_after) },
  ];

  return (
    <div className="acc-screen">
      <ScreenHeader
        icon={<Wallet size={22} aria-hidden="true" />}
        title={t('accounts.title')}
        subtitle={[t('accounts.transfer'), t('accounts.ledger')].join(t('common.listSeparator'))}
      >
        {canManage && (
          <>
            <Button variant="secondary" onClick={() => setDialog('transfer')}>
              <ArrowLeftRight size={16} aria-hidden="true" />
              {t('accounts.transfer')}
            </Button>
            <Button onClick={() => setDialog('new')}>
              <Plus size={16} aria-hidden="true" />
              {t('accounts.addAccount')}
            </Button>
          </>
        )}
      </ScreenHeader>

      {summary && (
        <StatCards>
          <StatCard testId="card-total-cash" label={t('accounts.totalCash')} value={formatMoney(summary.total_cash)} />
          <StatCard testId="card-total-bank" label={t('accounts.totalBank')} value={formatMoney(summary.total_bank)} />
          <StatCard highlight testId="card-total-assets" label={t('accounts.totalAssets')} value={formatMoney(summary.total_assets)} />
        </StatCards>
      )}

      <div className="acc-views" role="group" aria-label={t('common.status')}>
        <ChoiceButtons
          look="acc-view"
          mark="soft"
          value={view}
          onChange={setView}
          choices={[
            { key: 'active', label: t('accounts.activeAccounts'), testId: 'accounts-view-active' },
            { key: 'inactive', label: t('accounts.inactiveAccounts'), testId: 'accounts-view-inactive' },
          ]}
        />
      </div>

      <ListState
        loading={view === 'active' ? loading && !summary : inactiveLoading && !everyAccount}
        empty={shown.length === 0}
        emptyHint={view === 'active' ? (canManage ? t('accounts.addAccount') : undefined) : t('accounts.noInactive')}
        boxClassName="app-card"
      >
        <DataTable
          className="app-panel"
          testId="accounts-table"
          rows={shown}
          rowKey={(a) => a.id}
          rowAttributes={(a) => ({ 'data-account-id': a.id })}
          onRowClick={(a) => select(a.id)}
          selectedKey={selectedId}
          columns={accountColumns}
          actions={
            canManage
              ? {
                  header: t('common.actions'),
                  render: (a) => (
                    <>
                      <IconAction label={t('common.edit')} onClick={() => setEditing(a)}>
                        <Pencil size={16} aria-hidden="true" />
                      </IconAction>
                      <IconAction
                        label={a.is_active ? t('accounts.switchOff') : t('accounts.switchOn')}
                        disabled={toggling === a.id}
                        onClick={() => (a.is_active ? setSwitchingOff(a) : toggle(a))}
                      >
                        <Power size={16} aria-hidden="true" />
                      </IconAction>
                    </>
                  ),
                }
              : undefined
          }
        />
      </ListState>

      {selectedId && (
        <section className="app-panel acc-ledger" data-testid="ledger">
          <div className="acc-ledger-head">
            <h2>
              {t('accounts.ledger')}
              {ledger ? ` — ${shownName(ledger.account)}` : ''}
            </h2>
            {ledger && (
              <div className="acc-ledger-totals">
                <span>
                  {t('accounts.totalIn')}: <strong className="acc-in tabular-nums">{formatMoney(ledger.total_in)}</strong>
                </span>
                <span>
                  {t('accounts.totalOut')}: <strong className="acc-out tabular-nums">{formatMoney(ledger.total_out)}</strong>
                </span>
              </div>
            )}
          </div>
          <div className="acc-ledger-dates">
            <label className="field">
              <span className="field-label">{t('common.dateFrom')}</span>
              <DayInput className="app-input field-input" value={dateFrom} onChange={(day) => setDateFrom(day)} />
            </label>
            <label className="field">
              <span className="field-label">{t('common.dateTo')}</span>
              <DayInput className="app-input field-input" value={dateTo} onChange={(day) => setDateTo(day)} />
            </label>
          </div>
          <ListState loading={ledgerLoading} empty={!ledger || ledger.transactions.length === 0} emptyHint={t('accounts.ledger')} compact>
            <DataTable testId="ledger-table" rows={ledger?.transactions ?? []} rowKey={(tx) => tx.id} columns={ledgerColumns} />
          </ListState>
        </section>
      )}

      {dialog === 'new' && (
        <NewAccountDialog
          branchId={branchId}
          userId={userId}
          feedback={feedback}
          onClose={() => setDialog(null)}
          onSaved={() => {
            setDialog(null);
            loadSummary();
          }}
        />
      )}
      {dialog === 'transfer' && (
        <TransferDialog
          accounts={accounts}
          userId={userId}
          feedback={feedback}
          onClose={() => setDialog(null)}
          onDone={() => {
            setDialog(null);
            reloadAll();
          }}
        />
      )}
      {editing && (
        <EditAccountDialog
          account={editing}
          userId={userId}
          feedback={feedback}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            reloadAll();
          }}
        />
      )}
      <ConfirmDialog
        open={switchingOff !== null}
        title={t('accounts.switchOffTitle')}
        message={switchingOff ? t('accounts.switchOffMessage', { name: shownName(switchingOff), balance: formatMoney(switchingOff.current_balance) }) : ''}
        confirmLabel={t('accounts.switchOff')}
        onConfirm={() => switchingOff && toggle(switchingOff)}
        onCancel={() => setSwitchingOff(null)}
      />
      {toast}
    </div>
  );
}
