// The side panel of past sessions, with each session's sales, product summary and returns, the
// reprint and the void of a sale.
import { DayInput } from '../../components/DayInput';
import { useEffect, useRef, useState } from 'react';
import { ChevronDown, Printer, RefreshCw, TrendingUp, X, XCircle } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { ChoiceButtons } from '../../components/ChoiceButtons';
import { StatusBadge, type BadgeVariant } from '../../components/StatusBadge';
import { useToast } from '../../components/Toast';
import { getSaleDetail, getSessionHistory, getSessionProductSummary, getSessionReturns, getSessionSales, voidSale } from '../../lib/api';
import type { SaleDetail, SessionHistoryEntry, SessionProductSummary, SessionReturn, SessionSale } from '../../lib/commands.gen';
import { errorText } from '../../lib/errors';
import { todayUtc } from '../../lib/format';
import { formatMoney } from '../../lib/money';
import { durationChip, historyCashierFilter, localDateTime, localTime } from './sessionView';

interface Detail {
  sales: SessionSale[];
  products: SessionProductSummary[];
  returns: SessionReturn[];
}

type Tab = 'sales' | 'products' | 'returns';

export function paymentBadge(method: string): [string, BadgeVariant] {
  if (method === 'cash') return ['pos.cash', 'success'];
  if (method === 'credit') return ['customers.credit', 'warning'];
  if (method === 'partial') return ['pos.splitPayment', 'neutral'];
  return ['pos.bankTransfer', 'neutral'];
}

// The session's sales by how they were paid, and its net: every group, split sales included,
// less the returns recorded in the session. That is the session's stored total, from which the
// back end takes each return and each void, so the lines shown add up to it.
export function paymentGroups(sales: SessionSale[], returns: SessionReturn[] = []) {
  const sum = (m: string) => sales.filter((s) => s.payment_method === m).reduce((a, s) => a + s.total, 0);
  const cash = sum('cash');
  const bank = sales.filter((s) => !['cash', 'credit', 'partial'].includes(s.payment_method)).reduce((a, s) => a + s.total, 0);
  const credit = sum('credit');
  const split = sum('partial');
  const returned = returns.reduce((a, r) => a + r.total, 0);
  return { cash, bank, credit, split, returned, net: cash + bank + credit + split - returned };
}

// A session card's figures: the sales before returns, the returns, and the net the session holds.
export function sessionFigures(r: Pick<SessionHistoryEntry, 'total_sales' | 'total_returns'>) {
  return { gross: r.total_sales + r.total_returns, returns: r.total_returns, net: r.total_sales };
}

export function SessionHistory({
  branchId,
  userId,
  roleName,
  onClose,
  onReprint,
  onError,
  onChanged,
}: {
  branchId: string;
  userId: string;
  roleName: string | null;
  onClose: () => void;
  onReprint: (sale: SaleDetail) => void;
  onError: (e: unknown) => void;
  // A sale was voided: the till's own figures are stale.
  onChanged?: () => void;
}) {
  const { t } = useTranslation();
  const { toast, showToast } = useToast();
  const cashier = historyCashierFilter(roleName, userId);
  const [from, setFrom] = useState(todayUtc());
  const [to, setTo] = useState(todayUtc());
  const [rows, setRows] = useState<SessionHistoryEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [round, setRound] = useState(0);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [tab, setTab] = useState<Tab>('sales');
  const [details, setDetails] = useState<Record<string, Detail>>({});
  const [detailLoading, setDetailLoading] = useState<string | null>(null);
  const [voidFor, setVoidFor] = useState<SessionSale | null>(null);
  const [voidReason, setVoidReason] = useState('');
  const [voiding, setVoiding] = useState<string | null>(null);
  const [voidError, setVoidError] = useState('');
  const voidOpen = useRef(false);
  voidOpen.current = voidFor !== null;
  const ticket = useRef(0);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // Escape closes the panel wherever the focus went (a closed void box takes it along).
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !voidOpen.current) closeRef.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useEffect(() => {
    const mine = ++ticket.current;
    setLoading(true);
    getSessionHistory(branchId, cashier ?? undefined, from, to ? `${to}T23:59:59` : undefined)
      .then((r) => mine === ticket.current && setRows(r))
      .catch(() => undefined)
      .finally(() => mine === ticket.current && setLoading(false));
  }, [branchId, cashier, from, to, round]);

  const loadDetail = (id: string) => {
    setDetailLoading(id);
    Promise.all([getSessionSales(id), getSessionProductSummary(id), getSessionReturns(id)])
      .then(([sales, products, returns]) => setDetails((d) => ({ ...d, [id]: { sales, products, returns } })))
      .catch((e: unknown) => console.error('[SessionHistory] Failed to load session detail:', e))
      .finally(() => setDetailLoading((x) => (x === id ? null : x)));
  };

  const expand = (id: string) => {
    if (expanded === id) {
      setExpanded(null);
      return;
    }
    setExpanded(id);
    setTab('sales');
    if (!details[id]) loadDetail(id);
  };

  const reprint = (saleId: string) => getSaleDetail(saleId).then(onReprint, onError);

  // Opens the void box on a sale (null closes it) with an empty reason and no old error.
  const openVoid = (sale: SessionSale | null) => {
    setVoidFor(sale);
    setVoidReason('');
    setVoidError('');
  };

  const confirmVoid = async (sessionId: string, sale: SessionSale) => {
    setVoiding(sale.id);
    setVoidError('');
    try {
      await voidSale(sale.id, userId, voidReason || null);
      showToast(t('pos.voidDone', { number: sale.sale_number }));
      setDetails((d) => (d[sessionId] ? { ...d, [sessionId]: { ...d[sessionId], sales: d[sessionId].sales.filter((s) => s.id !== sale.id) } } : d));
      setVoidFor(null);
      setVoidReason('');
      // The card's figures, the summary and the product lines all changed with the void.
      setRound((r) => r + 1);
      loadDetail(sessionId);
      onChanged?.();
    } catch (e) {
      setVoidError(errorText(e, t('common.error')));
    } finally {
      setVoiding(null);
    }
  };

  return (
    <div className="pos-drawer-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <aside className="pos-drawer" data-testid="session-history" tabIndex={-1}>
        <header className="pos-row pos-drawer-head">
          <h2 className="modal-title">{t('pos.history')}</h2>
          <button type="button" className="modal-close" aria-label={t('common.close')} onClick={onClose}>
            <X size={18} aria-hidden="true" />
          </button>
        </header>
        <div className="pos-row pos-filter">
          <DayInput className="app-input" value={from} onChange={(day) => setFrom(day)} aria-label={t('common.dateFrom')} />
          <span>→</span>
          <DayInput className="app-input" value={to} onChange={(day) => setTo(day)} aria-label={t('common.dateTo')} />
          <button
            type="button"
            className="modal-close"
            title={t('common.refresh')}
            aria-label={t('common.refresh')}
            disabled={loading}
            onClick={() => setRound((r) => r + 1)}
          >
            <RefreshCw size={16} className={loading ? 'pos-spin' : undefined} aria-hidden="true" />
          </button>
          <span className="pos-muted pos-small">{`${rows.length} ${t('pos.sessions', { count: rows.length })}`}</span>
        </div>
        {voidError && !voidFor && (
          <div className="pos-error-box" data-testid="void-error-top">
            {voidError}
          </div>
        )}
        <div className="pos-drawer-body">
          {rows.length === 0 ? (
            <div className="pos-muted">{loading ? t('common.loading') : t('pos.noSales')}</div>
          ) : (
            rows.map((r) => {
              const d = details[r.id];
              const open = expanded === r.id;
              const diff = r.cash_difference;
              const fig = sessionFigures(r);
              return (
                <div key={r.id} className="app-card pos-history-card" data-testid="history-card">
                  <button type="button" className="pos-history-head" onClick={() => expand(r.id)}>
                    <div className="pos-row">
                      <span className="pos-strong">{r.cashier_name}</span>
                      <span className="pos-chip" dir="rtl">
                        {durationChip(r.opened_at, r.closed_at ?? null, t)}
                      </span>
                      <StatusBadge variant={r.status === 'open' ? 'success' : 'neutral'}>
                        {r.status === 'open' ? t('pos.sessionOpen') : t('pos.sessionClosed')}
                      </StatusBadge>
                      <ChevronDown size={16} className={open ? 'pos-turn' : undefined} aria-hidden="true" />
                    </div>
                    <div className="pos-muted pos-small">
                      {`${t('pos.sessionOpenTime')}: ${localDateTime(r.opened_at)}`}
                      {r.closed_at ? ` · ${t('pos.sessionCloseTime')}: ${localDateTime(r.closed_at)}` : ''}
                    </div>
                    <div className="pos-grid2 pos-small">
                      <span>{`${t('pos.sessionSalesCount')}:`}</span>
                      <span>{r.sales_count}</span>
                      <span>{`${t('pos.sessionTotal')}:`}</span>
                      <span data-testid="history-gross">{formatMoney(fig.gross)}</span>
                      {fig.returns > 0 && (
                        <>
                          <span>{`${t('pos.totalReturns')}:`}</span>
                          <span className="pos-bad">{`-${formatMoney(fig.returns)}`}</span>
                          <span>{`${t('pos.netSales')}:`}</span>
                          <span data-testid="history-net">{formatMoney(fig.net)}</span>
                        </>
                      )}
                      <span>{`${t('pos.sessionOpeningCash')}:`}</span>
                      <span>{formatMoney(r.opening_cash)}</span>
                      {diff !== null && diff !== undefined && (
                        <>
                          <span>{`${t('pos.sessionDifference')}:`}</span>
                          {diff > 0 ? (
                            <span className="pos-ok">{`${t('pos.sessionSurplus')}${formatMoney(diff)}`}</span>
                          ) : diff < 0 ? (
                            <span className="pos-bad">{`${t('pos.sessionShortage')} ${formatMoney(diff)}`}</span>
                          ) : (
                            <span className="pos-muted">{t('pos.sessionBalanced')}</span>
                          )}
                        </>
                      )}
                    </div>
                  </button>
                  {open && (
                    <div className="pos-detail">
                      <div className="pos-detail-tabs">
                        <ChoiceButtons
                          look="pos-dtab"
                          mark="line"
                          choices={(['sales', 'products', 'returns'] as Tab[]).map((k) => ({
                            key: k,
                            label: t(k === 'sales' ? 'pos.salesList' : k === 'products' ? 'pos.productSummary' : 'pos.returnsList'),
                            testId: `detail-tab-${k}`,
                          }))}
                          value={tab}
                          onChange={setTab}
                        />
                      </div>
                      <div className="pos-detail-body">
                        {detailLoading === r.id ? (
                          <div className="pos-muted">{t('common.loading')}</div>
                        ) : tab === 'sales' ? (
                          <SalesTab
                            sales={d?.sales ?? []}
                            returns={d?.returns ?? []}
                            open={r.status === 'open'}
                            voiding={voiding}
                            onReprint={(id) => void reprint(id)}
                            onVoid={openVoid}
                          />
                        ) : tab === 'products' ? (
                          <ProductsTab rows={d?.products ?? []} />
                        ) : (
                          <ReturnsTab rows={d?.returns ?? []} />
                        )}
                      </div>
                    </div>
                  )}
                  {voidFor && open && d?.sales.some((s) => s.id === voidFor.id) && (
                    <div className="pos-void" data-testid="void-dialog">
                      <div className="pos-strong">{`${t('pos.void')} — ${voidFor.sale_number}`}</div>
                      <div className="pos-muted pos-small">{t('pos.voidReasonHint')}</div>
                      <input
                        className="app-input"
                        autoFocus
                        placeholder={t('pos.voidReason')}
                        value={voidReason}
                        onChange={(e) => setVoidReason(e.target.value)}
                      />
                      {voidError && (
                        <div className="pos-bad" data-testid="void-error">
                          {voidError}
                        </div>
                      )}
                      <div className="pos-row">
                        <Button variant="secondary" size="sm" onClick={() => openVoid(null)}>
                          {t('common.cancel')}
                        </Button>
                        <Button
                          variant="danger"
                          size="sm"
                          loading={voiding === voidFor.id}
                          onClick={() => void confirmVoid(r.id, voidFor)}
                          data-testid="void-confirm"
                        >
                          {voiding === voidFor.id ? t('common.loading') : t('pos.void')}
                        </Button>
                      </div>
                    </div>
                  )}
                </div>
              );
            })
          )}
        </div>
      </aside>
      {toast}
    </div>
  );
}

function SalesTab({
  sales,
  returns,
  open,
  voiding,
  onReprint,
  onVoid,
}: {
  sales: SessionSale[];
  returns: SessionReturn[];
  open: boolean;
  voiding: string | null;
  onReprint: (id: string) => void;
  onVoid: (s: SessionSale) => void;
}) {
  const { t } = useTranslation();
  if (sales.length === 0) return <div className="pos-muted">{t('pos.noSales')}</div>;
  const g = paymentGroups(sales, returns);
  return (
    <>
      {sales.map((s) => {
        const [label, variant] = paymentBadge(s.payment_method);
        return (
          <div key={s.id} className="pos-sale-row" data-testid="history-sale">
            <div className="pos-row">
              <span className="pos-strong">{s.sale_number}</span>
              <span className="pos-muted pos-small">{`${localTime(s.created_at)} (${s.items_count} ${t('pos.items')})`}</span>
              <StatusBadge variant={variant}>{t(label)}</StatusBadge>
              <span className="pos-strong">{formatMoney(s.total)}</span>
              <button type="button" className="modal-close" title={t('pos.reprint')} aria-label={t('pos.reprint')} onClick={() => onReprint(s.id)}>
                <Printer size={14} aria-hidden="true" />
              </button>
              {open && (
                <button
                  type="button"
                  className="modal-close pos-bad"
                  title={t('pos.void')}
                  aria-label={t('pos.void')}
                  disabled={voiding === s.id}
                  onClick={() => onVoid(s)}
                  data-testid="history-void"
                >
                  <XCircle size={14} aria-hidden="true" />
                </button>
              )}
            </div>
            {s.customer_name && <div className="pos-muted pos-small">{`${t('customers.title')}: ${s.customer_name}`}</div>}
          </div>
        );
      })}
      <div className="pos-box" data-testid="history-summary">
        <div className="pos-strong">{t('pos.paymentSplit')}</div>
        {g.cash > 0 && <div className="pos-row">{`${t('pos.cashSales')}: ${formatMoney(g.cash)}`}</div>}
        {g.bank > 0 && <div className="pos-row">{`${t('pos.bankSales')}: ${formatMoney(g.bank)}`}</div>}
        {g.credit > 0 && <div className="pos-row pos-warn">{`${t('customers.credit')}: ${formatMoney(g.credit)}`}</div>}
        {g.split > 0 && <div className="pos-row">{`${t('pos.splitPayment')}: ${formatMoney(g.split)}`}</div>}
        {g.returned > 0 && <div className="pos-row pos-bad">{`${t('pos.totalReturns')}: -${formatMoney(g.returned)}`}</div>}
        <div className="pos-row pos-strong" data-testid="history-summary-net">{`${t('pos.netSales')}: ${formatMoney(g.net)}`}</div>
      </div>
    </>
  );
}

function ProductsTab({ rows }: { rows: SessionProductSummary[] }) {
  const { t } = useTranslation();
  if (rows.length === 0) return <div className="pos-muted">{t('pos.noSales')}</div>;
  const sum = (f: (r: SessionProductSummary) => number) => rows.reduce((a, r) => a + f(r), 0);
  const profit = sum((r) => r.profit);
  return (
    <table className="pos-cart">
      <thead>
        <tr>
          <th>{t('pos.product')}</th>
          <th>{t('pos.quantity')}</th>
          <th>{t('pos.total')}</th>
          <th>
            <TrendingUp size={12} aria-hidden="true" /> {t('pos.profit')}
          </th>
        </tr>
      </thead>
      <tbody>
        {rows.map((r) => (
          <tr key={`${r.product_id}-${r.unit_price}`}>
            <td>{r.product_name}</td>
            <td>
              {r.net_qty}
              {r.total_returned > 0 && <span className="pos-bad">{` (-${r.total_returned})`}</span>}
            </td>
            <td className="pos-strong">{formatMoney(r.net_amount)}</td>
            <td className={r.profit >= 0 ? 'pos-ok' : 'pos-bad'}>{formatMoney(r.profit)}</td>
          </tr>
        ))}
      </tbody>
      <tfoot>
        <tr>
          <td>{t('common.total')}</td>
          <td>{sum((r) => r.net_qty)}</td>
          <td>{formatMoney(sum((r) => r.net_amount))}</td>
          <td className={profit >= 0 ? 'pos-ok' : 'pos-bad'}>{formatMoney(profit)}</td>
        </tr>
      </tfoot>
    </table>
  );
}

function ReturnsTab({ rows }: { rows: SessionReturn[] }) {
  const { t } = useTranslation();
  if (rows.length === 0) return <div className="pos-muted">{t('pos.noReturns')}</div>;
  return (
    <>
      {rows.map((r) => (
        <div key={r.id} className="pos-row pos-sale-row" data-testid="history-return">
          <span className="pos-strong">{r.return_number}</span>
          <span>{`← ${r.sale_number}`}</span>
          <StatusBadge variant={r.return_type === 'full' ? 'danger' : 'warning'}>
            {r.return_type === 'full' ? t('pos.returnFull') : t('pos.returnPartial')}
          </StatusBadge>
          <span className="pos-bad">{`-${formatMoney(r.total)}`}</span>
        </div>
      ))}
    </>
  );
}
