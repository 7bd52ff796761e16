// The branch's money accounts: totals, the list, one account's ledger, and the dialogs that open,
// edit and transfer between accounts.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ArrowLeftRight, Pencil, Plus, Power, Wallet } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { useAuth } from '../../app/auth';
import { Button, IconAction } from '../../components/Button';
import { ScreenHeader } from '../../components/ScreenHeader';
import { StatCard } from '../../components/StatCard';
import { ActiveBadge, StatusBadge } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import { getAccountLedger, getAccountsSummary, updateAccount } from '../../lib/api';
import { formatDate } from '../../lib/format';
import { formatMoney } from '../../lib/money';
import { currentBranchId } from '../../lib/scope';
import { EditAccountDialog, NewAccountDialog } from './AccountDialogs';
import { accountLabel, ledgerTypeLabel, providerLabel, type Account, type AccountsSummary, type Ledger } from './accountModel';
import { TransferDialog } from './TransferDialog';
import './accounts.css';

export function Accounts() {
  const { t, i18n } = useTranslation();
  const { user } = useAuth();
  const userId = user?.id ?? '';
  const branchId = currentBranchId();
  const { toast, showToast, showError } = useToast();
  const feedback = { showToast, showError };

  const [summary, setSummary] = useState<AccountsSummary | null>(null);
  const [loading, setLoading] = useState(true);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [ledger, setLedger] = useState<Ledger | null>(null);
  const [ledgerLoading, setLedgerLoading] = useState(false);
  const [ledgerRound, setLedgerRound] = useState(0);
  const [dateFrom, setDateFrom] = useState('');
  const [dateTo, setDateTo] = useState('');
  const [dialog, setDialog] = useState<'new' | 'transfer' | null>(null);
  const [editing, setEditing] = useState<Account | null>(null);
  const [toggling, setToggling] = useState<string | null>(null);
  const ledgerTicket = useRef(0);

  const loadSummary = useCallback(() => {
    setLoading(true);
    getAccountsSummary(branchId).then(
      (s) => {
        setSummary(s as AccountsSummary);
        setLoading(false);
      },
      (e: unknown) => {
        setLoading(false);
        showError(e);
      },
    );
  }, [branchId, showError]);

  useEffect(loadSummary, [loadSummary]);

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
        setLedger(l as Ledger);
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
    setToggling(a.id);
    updateAccount(userId, a.id, { is_active: !a.is_active }).then(
      () => {
        setToggling(null);
        showToast(t('accounts.accountSaved'));
        loadSummary();
        if (a.id === selectedId) setLedgerRound((n) => n + 1);
      },
      (e: unknown) => {
        setToggling(null);
        showError(e);
      },
    );
  };

  const accounts = summary?.accounts ?? [];
  const exists = (key: string) => i18n.exists(key);

  return (
    <div className="acc-screen">
      <ScreenHeader icon={<Wallet size={22} aria-hidden="true" />} title={t('accounts.title')} subtitle={`${t('accounts.transfer')}، ${t('accounts.ledger')}`}>
        <Button variant="secondary" onClick={() => setDialog('transfer')}>
          <ArrowLeftRight size={16} aria-hidden="true" />
          {t('accounts.transfer')}
        </Button>
        <Button onClick={() => setDialog('new')}>
          <Plus size={16} aria-hidden="true" />
          {t('accounts.addAccount')}
        </Button>
      </ScreenHeader>

      {summary && (
        <div className="acc-cards">
          <StatCard className="acc-card" testId="card-total-cash" label={t('accounts.totalCash')} value={formatMoney(summary.total_cash)} />
          <StatCard className="acc-card" testId="card-total-bank" label={t('accounts.totalBank')} value={formatMoney(summary.total_bank)} />
          <StatCard
            className="acc-card acc-card-highlight"
            testId="card-total-assets"
            label={t('accounts.totalAssets')}
            value={formatMoney(summary.total_assets)}
          />
        </div>
      )}

      {loading && !summary ? (
        <p className="acc-muted">{t('common.loading')}</p>
      ) : accounts.length === 0 ? (
        <div className="app-card acc-empty">
          <h3>{t('common.noResults')}</h3>
          <p className="acc-muted">{t('accounts.addAccount')}</p>
        </div>
      ) : (
        <div className="app-panel acc-table-wrap">
          <table className="acc-table" data-testid="accounts-table">
            <thead>
              <tr>
                <th>{t('accounts.name')}</th>
                <th>{t('accounts.type')}</th>
                <th>{t('accounts.currentBalance')}</th>
                <th>{t('accounts.default')}</th>
                <th>{t('products.status')}</th>
                <th>{t('warehouse.locations.actions')}</th>
              </tr>
            </thead>
            <tbody>
              {accounts.map((a) => (
                <tr key={a.id} className={a.id === selectedId ? 'acc-row selected' : 'acc-row'} onClick={() => select(a.id)} data-account-id={a.id}>
                  <td className="acc-strong">{accountLabel(a)}</td>
                  <td>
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
                  </td>
                  <td className="tabular-nums">{formatMoney(a.current_balance)}</td>
                  <td>{a.is_default && <StatusBadge variant="warning">{t('accounts.default')}</StatusBadge>}</td>
                  <td>
                    <ActiveBadge active={a.is_active} activeText={t('suppliers.active')} inactiveText={t('suppliers.inactive')} />
                  </td>
                  <td onClick={(e) => e.stopPropagation()}>
                    <div className="acc-row-actions">
                      <IconAction label={t('common.edit')} onClick={() => setEditing(a)}>
                        <Pencil size={16} aria-hidden="true" />
                      </IconAction>
                      <IconAction label={a.is_active ? t('suppliers.inactive') : t('suppliers.active')} disabled={toggling === a.id} onClick={() => toggle(a)}>
                        <Power size={16} aria-hidden="true" />
                      </IconAction>
                    </div>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}

      {selectedId && (
        <section className="app-panel acc-ledger" data-testid="ledger">
          <div className="acc-ledger-head">
            <h2>
              {t('accounts.ledger')}
              {ledger ? ` — ${accountLabel(ledger.account)}` : ''}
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
              <span className="field-label">{t('reports.dateFrom')}</span>
              <input type="date" className="app-input field-input" value={dateFrom} onChange={(e) => setDateFrom(e.target.value)} />
            </label>
            <label className="field">
              <span className="field-label">{t('reports.dateTo')}</span>
              <input type="date" className="app-input field-input" value={dateTo} onChange={(e) => setDateTo(e.target.value)} />
            </label>
          </div>
          {ledgerLoading ? (
            <p className="acc-muted">{t('common.loading')}</p>
          ) : !ledger || ledger.transactions.length === 0 ? (
            <div className="acc-empty acc-empty-compact">
              <h3>{t('common.noResults')}</h3>
              <p className="acc-muted">{t('accounts.ledger')}</p>
            </div>
          ) : (
            <table className="acc-table" data-testid="ledger-table">
              <thead>
                <tr>
                  <th>{t('accounts.txDate')}</th>
                  <th>{t('accounts.txType')}</th>
                  <th>{t('accounts.txDescription')}</th>
                  <th>{t('accounts.txIn')}</th>
                  <th>{t('accounts.txOut')}</th>
                  <th>{t('accounts.txBalance')}</th>
                </tr>
              </thead>
              <tbody>
                {ledger.transactions.map((tx) => (
                  <tr key={tx.id}>
                    <td className="tabular-nums">{formatDate(tx.created_at)}</td>
                    <td>
                      <StatusBadge variant={tx.direction === 'in' ? 'success' : 'warning'}>{ledgerTypeLabel(tx.transaction_type, t, exists)}</StatusBadge>
                    </td>
                    <td>{tx.description || '—'}</td>
                    <td className="acc-in tabular-nums">{tx.direction === 'in' ? formatMoney(tx.amount) : ''}</td>
                    <td className="acc-out tabular-nums">{tx.direction === 'out' ? formatMoney(tx.amount) : ''}</td>
                    <td className="tabular-nums">{formatMoney(tx.balance_after)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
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
      {toast}
    </div>
  );
}
