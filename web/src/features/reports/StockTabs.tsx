// The branch's stock picture and its expiry windows.
import { useTranslation } from 'react-i18next';

import { ListState } from '../../components/ListState';
import { getExpiryReport, getInventoryReport } from '../../lib/api';
import type { ExpiryReport, InventoryReport } from '../../lib/commands.gen';
import { formatMoney } from '../../lib/money';
import { currentBranchId } from '../../lib/scope';
import { daysTone, expiryGroups, percentText, stockFigures } from './reportsModel';
import { noData, reportTab, ReportStat, ReportTable, signAccent, StatRow, TitledBox } from './widgets';

type LevelRow = InventoryReport['low_stock_items'][number];
type DeadRow = InventoryReport['dead_stock_items'][number];
type PlaceRow = InventoryReport['by_location'][number];
type BatchRow = ExpiryReport['expired'][number];

export const InventoryTab = reportTab(() => getInventoryReport(currentBranchId()), Inventory);

function Inventory({ data }: { data: InventoryReport }) {
  const { t } = useTranslation();
  const f = stockFigures(data);
  const product = { header: t('reports.product'), cell: (r: { product_name: string }) => r.product_name };
  return (
    <div className="report-tab" data-testid="tab-inventory">
      <StatRow>
        <ReportStat label={t('reports.totalProducts')} value={data.total_products} count />
        <ReportStat label={t('reports.stockValue')} value={f.cost} />
        <ReportStat label={t('reports.potentialRevenue')} value={f.revenue} accent={f.revenue > f.cost ? 'success' : undefined} />
        <ReportStat label={t('reports.potentialGrossProfit')} value={f.profit} accent={signAccent(f.profit)} />
        <ReportStat
          label={t('reports.lowStockItems')}
          value={data.low_stock_items.length}
          count
          accent={data.low_stock_items.length > 0 ? 'warning' : undefined}
        />
      </StatRow>
      <div className="app-card report-summary">
        <span>
          <i className="dot dot-danger" /> {t('reports.stockCostValue')}: {formatMoney(f.cost)} {t('common.currency')}
        </span>
        <span>
          <i className="dot dot-success" /> {t('reports.potentialRevenue')}: {formatMoney(f.revenue)} {t('common.currency')}
        </span>
        <span>
          {t('reports.potentialMarginLabel')}: <b className={`report-${signAccent(f.margin)}`}>{percentText(f.margin)}</b>
        </span>
      </div>
      {data.out_of_stock_items.length > 0 && (
        <TitledBox title={t('reports.outOfStockItems')} variant="danger">
          <ReportTable<LevelRow>
            columns={[product, { header: t('reports.minStock'), cell: (r) => r.min_stock_level, numeric: true }]}
            rows={data.out_of_stock_items}
          />
        </TitledBox>
      )}
      {data.low_stock_items.length > 0 && (
        <TitledBox title={t('reports.lowStockItems')} variant="warning">
          <ReportTable<LevelRow>
            columns={[
              product,
              { header: t('reports.currentQty'), cell: (r) => r.current_qty, numeric: true },
              { header: t('reports.minStock'), cell: (r) => r.min_stock_level, numeric: true },
            ]}
            rows={data.low_stock_items}
          />
        </TitledBox>
      )}
      {data.dead_stock_items.length > 0 && (
        <TitledBox title={t('reports.deadStock')}>
          <ReportTable<DeadRow>
            columns={[
              product,
              { header: t('reports.quantity'), cell: (r) => r.current_qty, numeric: true },
              { header: t('reports.value'), cell: (r) => formatMoney(r.stock_value), numeric: true },
              { header: t('reports.lastMovement'), cell: (r) => r.last_movement_date?.slice(0, 10) ?? '—' },
            ]}
            rows={data.dead_stock_items}
          />
        </TitledBox>
      )}
      {data.by_location.length > 0 && (
        <TitledBox title={t('reports.byLocation')}>
          <ReportTable<PlaceRow>
            columns={[
              { header: t('reports.location'), cell: (r) => r.location_name },
              { header: t('reports.locationType'), cell: (r) => r.location_type },
              { header: t('reports.productCount'), cell: (r) => r.product_count, numeric: true },
              { header: t('reports.totalQty'), cell: (r) => r.total_qty, numeric: true },
              { header: t('reports.value'), cell: (r) => formatMoney(r.total_value), numeric: true },
            ]}
            rows={data.by_location}
          />
        </TitledBox>
      )}
    </div>
  );
}

export const ExpiryTab = reportTab(() => getExpiryReport(currentBranchId()), Expiry);

function Expiry({ data }: { data: ExpiryReport }) {
  const { t } = useTranslation();
  const groups = expiryGroups(data).filter((g) => g.rows.length > 0);
  return (
    <div className="report-tab" data-testid="tab-expiry">
      <StatRow>
        <ReportStat label={t('reports.totalAtRisk')} value={data.total_at_risk_value} accent="danger" />
        <ReportStat label={t('reports.expiredItems')} value={data.expired.length} count accent={data.expired.length > 0 ? 'danger' : undefined} />
      </StatRow>
      {groups.length === 0 ? (
        <ListState {...noData(t)} loading={false} empty />
      ) : (
        groups.map((g) => (
          <TitledBox key={g.key} title={`${t(`reports.${g.key}`)} (${g.rows.length})`} variant={g.variant} testId={`expiry-${g.key}`}>
            <ReportTable<BatchRow>
              columns={[
                { header: t('reports.product'), cell: (r) => r.product_name },
                { header: t('reports.batch'), cell: (r) => r.batch_number || '—' },
                { header: t('reports.expiryDate'), cell: (r) => <span className="report-date">{r.expiry_date.slice(0, 10)}</span> },
                { header: t('reports.quantity'), cell: (r) => r.quantity_current, numeric: true },
                { header: t('reports.location'), cell: (r) => r.location_name },
                { header: t('reports.value'), cell: (r) => formatMoney(r.stock_value), numeric: true },
                {
                  header: t('reports.daysRemaining'),
                  cell: (r) => <span className={`report-days-${daysTone(r.days_until_expiry)}`}>{r.days_until_expiry}</span>,
                  numeric: true,
                },
              ]}
              rows={g.rows}
            />
          </TitledBox>
        ))
      )}
    </div>
  );
}
