// Browser timing of the products screen with 50,000 products, outside the test suite:
//   VAVARAZI_BIN=build/release/vavarazi node web/bench/products-render.mjs
// It measures, inside the page, from the moment the `get_products` answer has been parsed to the
// first page of rows in the DOM (and on screen, one frame later), and the same from a sort click.
// Goal: under 200 ms each. The parse of the answer's text (about 33 MB) is printed apart.
import { ADMIN, Backend, launch, openApp, signIn, waitForPath } from '../e2e/lib.mjs';
import { answerTiming, median, programFromEnv } from '../perf/pageTiming.mjs';

const N = Number(process.env.VZ_BENCH_PRODUCTS ?? 50000);
const GOAL_MS = 200;
const ROUNDS = 3;

const bin = programFromEnv();

// The products table's first row, and the wait for a value of `probe()` other than the one now (a
// React commit changes the rows and the header's sort state together).
function instrument() {
  window.__vzFirstRow = () => document.querySelector('[data-testid=products-table] tbody tr')?.getAttribute('data-product-id') ?? null;
  window.__vzChange = (probe) => {
    const before = probe();
    return window.__timing.when(() => probe() !== before);
  };
}

const backend = new Backend(bin);
const browser = await launch();
try {
  await backend.start();
  await backend.onboard();
  const { tenant_id: tenantId } = await backend.must('get_db_tenant_id');
  await backend.must('login', { username: ADMIN.username, password: ADMIN.password, tenantId });
  const user = (await backend.must('get_users', { tenantId }))[0];
  const rows = Array.from({ length: N }, (_, i) => ({
    trade_name: `Bulk ${i}`,
    trade_name_ar: `منتج ${i}`,
    barcode: `B${String(i).padStart(6, '0')}`,
    category: `Category ${i % 40}`,
    unit: 'box',
    sale_price: 100 + ((i * 37) % 50000),
    min_sale_price: 0,
    last_purchase_price: 0,
    min_stock_level: i % 20,
  }));
  const t0 = Date.now();
  await backend.must('import_products', { tenantId, data: { rows, update_existing: false, user_id: user.id } });
  console.log(`imported ${N} products in ${Date.now() - t0} ms`);

  const page = await openApp(browser, backend, 1440);
  await page.addInitScript(answerTiming, 'get_products');
  await page.addInitScript(instrument);
  await waitForPath(page, '/login');
  await signIn(page, ADMIN.username, ADMIN.password);
  await waitForPath(page, '/dashboard');

  const load = [];
  const parse = [];
  for (let r = 0; r < ROUNDS; r++) {
    await page.goto(`${backend.base}dashboard`);
    await page.evaluate(() => ((window.__timing.answered = []), (window.__timing.received = [])));
    // Client-side navigation, as a user gets it from the sidebar.
    const shown = page.evaluate(() => window.__vzChange(window.__vzFirstRow));
    await page.evaluate(() => {
      history.pushState({}, '', '/products');
      dispatchEvent(new PopStateEvent('popstate'));
    });
    const { dom, painted } = await shown;
    const [received, answered] = await page.evaluate(() => [window.__timing.received[0], window.__timing.answered[0]]);
    load.push([dom - answered, painted - answered]);
    parse.push([answered - received, answered - received]);
  }

  const sorts = {};
  for (const column of ['trade_name', 'category', 'sale_price']) {
    const times = [];
    for (let r = 0; r < ROUNDS; r++) {
      // A fresh load each round, so no ranking is cached from the round before.
      const t = Date.now();
      await page.reload();
      await page
        .locator('[data-testid=products-table] tbody tr')
        .first()
        .waitFor({ timeout: 120000 })
        .catch(async (e) => {
          await page.screenshot({ path: '/tmp/bench-fail.png' });
          console.log(page.url());
          throw e;
        });
      if (process.env.VZ_BENCH_VERBOSE) console.log(`reload ${Date.now() - t} ms`);
      const result = await page.evaluate(async (col) => {
        const button = document.querySelector(`[data-sort="${col}"]`);
        const th = button.closest('th');
        const changed = window.__vzChange(() => th.getAttribute('aria-sort'));
        const clicked = performance.now();
        button.click();
        const { dom, painted } = await changed;
        return [dom - clicked, painted - clicked];
      }, column);
      times.push(result);
    }
    sorts[column] = times;
  }

  const line = (label, pairs) => {
    const dom = median(pairs.map((p) => p[0]));
    const painted = median(pairs.map((p) => p[1]));
    console.log(
      `${label.padEnd(38)} DOM ${dom.toFixed(1).padStart(7)} ms   painted ${painted.toFixed(1).padStart(7)} ms   goal < ${GOAL_MS} ms   ${painted < GOAL_MS ? 'ok' : 'SLOW'}`,
    );
    return painted < GOAL_MS;
  };
  console.log(`products: ${N}, median of ${ROUNDS} rounds`);
  console.log(
    `${'answer bytes → parsed (not the screen)'.padEnd(38)} ${median(parse.map((p) => p[0]))
      .toFixed(1)
      .padStart(7)} ms`,
  );
  let ok = line('answer → first page', load);
  for (const [c, pairs] of Object.entries(sorts)) ok = line(`sort click (${c}) → first page`, pairs) && ok;
  process.exitCode = ok ? 0 : 1;
} finally {
  await browser.close();
  await backend.stop();
  backend.cleanup();
}
