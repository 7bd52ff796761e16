// The till's data, written straight into the data folder's database while the back end is
// stopped: products with batches on the shelf, a prescription product, two customers, and for the
// performance script any number of filler products. Run between `stop()` and `start()`.
import { writeSql } from './lib.mjs';

export const FIX = {
  barcode: '6221234567890',
  cheap: 'prod-fx-cheap', // 12.50
  dear: 'prod-fx-dear', // 100.00
  rx: 'prod-fx-rx', // prescription, 30.00
  customerA: 'cust-fx-a', // limit 500.00, balance 450.00
  customerB: 'cust-fx-b', // no limit
};

const q = (s) => `'${String(s).replaceAll("'", "''")}'`;

export function writeFixture(dataDir, tenant, { fillers = 0 } = {}) {
  const t = q(tenant);
  const product = (id, barcode, name, nameAr, price, rx) =>
    `INSERT INTO products (id, tenant_id, barcode, trade_name, trade_name_ar, generic_name, sale_price, min_sale_price, is_prescription) VALUES (${q(id)}, ${t}, ${barcode ? q(barcode) : 'NULL'}, ${q(name)}, ${q(nameAr)}, 'fixture', ${price}, 0, ${rx ? 1 : 0});`;
  const batch = (id, productId, qty, cost) =>
    `INSERT INTO batches (id, tenant_id, product_id, location_id, batch_number, expiry_date, quantity_received, quantity_current, unit_cost) VALUES (${q(id)}, ${t}, ${q(productId)}, 'loc-shelf', ${q(id.toUpperCase())}, '2030-12-31', ${qty}, ${qty}, ${cost});`;
  const sql = [
    'BEGIN;',
    product(FIX.cheap, FIX.barcode, 'Fixcillin 250', 'فيكسيلين 250', 1250, false),
    product(FIX.dear, '6229999000011', 'Dearomax 100', 'ديروماكس 100', 10000, false),
    product(FIX.rx, '6228888000022', 'Rxolol 30', 'ركسولول 30', 3000, true),
    batch('bt-fx-cheap', FIX.cheap, 50, 700),
    batch('bt-fx-dear', FIX.dear, 50, 6000),
    batch('bt-fx-rx', FIX.rx, 20, 1500),
    `INSERT INTO customers (id, tenant_id, name, name_ar, phone, credit_limit, current_balance) VALUES (${q(FIX.customerA)}, ${t}, 'Customer A', 'العميل أ', '0911000001', 50000, 45000);`,
    `INSERT INTO customers (id, tenant_id, name, name_ar, phone, credit_limit, current_balance) VALUES (${q(FIX.customerB)}, ${t}, 'Customer B', 'العميل ب', '0911000002', -1, 0);`,
  ];
  if (fillers > 0)
    sql.push(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${fillers})`,
      `INSERT INTO products (id, tenant_id, barcode, trade_name, generic_name, sale_price, min_sale_price) SELECT 'prod-fill-' || i, ${t}, printf('7%012d', i), 'Filler ' || i, 'filler', 100 + i % 900, 0 FROM n;`,
      `INSERT INTO batches (id, tenant_id, product_id, location_id, batch_number, expiry_date, quantity_received, quantity_current, unit_cost) SELECT 'bt-' || id, tenant_id, id, 'loc-shelf', 'F', '2031-01-01', 40, 40, 50 FROM products WHERE id LIKE 'prod-fill-%';`,
    );
  sql.push('COMMIT;');
  writeSql(dataDir, sql.join('\n'));
}

// Onboards a fresh back end, writes the fixture, and starts it again. Returns the scope ids.
export async function fixtureBackend(backend, options) {
  await backend.onboard();
  const scope = await backend.must('get_db_tenant_id');
  await backend.stop();
  writeFixture(backend.dataDir, scope.tenant_id, options);
  await backend.restart();
  return scope;
}
