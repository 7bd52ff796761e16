// Browser timing of the till's search, outside the test suite:
//   VAVARAZI_BIN=build/release/vavarazi node web/perf/pos-search.mjs
// 100,000 products (VZ_PERF_PRODUCTS) written by the fixture, a 30-line cart, then 20 searches.
// Each is measured inside the page from the moment the `search_products_pos` answer has been
// parsed to its results in the DOM (and on screen, one frame later). Goal: median under 100 ms.
import { Backend, launch } from '../e2e/lib.mjs';
import { gotoPath, openSession, signedIn, tillBackend } from '../e2e/posLib.mjs';
import { answerTiming, median, programFromEnv } from './pageTiming.mjs';

const N = Number(process.env.VZ_PERF_PRODUCTS ?? 100000);
const SEARCHES = 20;
const GOAL_MS = 100;

const bin = programFromEnv();

// Waits for the first result to show a text.
function instrument() {
  window.__perfShown = (needle) => window.__timing.when(() => document.querySelector('[data-testid=pos-result]')?.textContent?.includes(needle));
}

const backend = new Backend(bin);
const browser = await launch();
try {
  await backend.start();
  const t0 = Date.now();
  const { tenant_id: tenantId, branch_id: branchId } = await tillBackend(backend, { fillers: N });
  console.log(`wrote ${N} products in ${Date.now() - t0} ms`);
  const page = await signedIn(browser, backend, { width: 1440 });
  await page.context().addInitScript(answerTiming, 'search_products_pos');
  await page.context().addInitScript(instrument);
  await gotoPath(page, backend, '/pos');
  // The dashboard's figures over the large catalogue may still hold the command queue.
  await page.getByTestId('pos-open-session').waitFor({ timeout: 180000 });
  await openSession(page, '0');

  // A 30-line cart, saved as the session's carts and read back by a reload.
  const session = (await backend.must('get_session_history', { tenantId, branchId }))[0];
  const cart = [];
  for (let i = 1; cart.length < 30; i++) {
    const [p] = await backend.must('search_products_pos', { tenantId, branchId, query: `Filler ${i * 97}` });
    const b = p.batches[0];
    cart.push({
      product_id: p.product_id,
      product_name: p.product_name,
      is_prescription: false,
      batch_id: b.batch_id,
      batch_number: b.batch_number,
      expiry_date: b.expiry_date,
      quantity: 1,
      max_quantity: b.quantity_current,
      unit_price: p.sale_price,
      unit_cost: b.unit_cost,
      subtotal: p.sale_price,
    });
  }
  await backend.must('save_pos_workspace_state', {
    tenantId,
    sessionId: session.id,
    stateJson: JSON.stringify({ active: [{ id: 'perf', name: 'سلة 1', cart }], parked: [] }),
  });
  await page.reload();
  await page.getByTestId('pos-line').nth(29).waitFor();

  const dom = [];
  const painted = [];
  for (let i = 0; i < SEARCHES; i++) {
    const query = `Filler ${1000 + i * 37}`;
    const shown = page.evaluate((q) => window.__perfShown(q), query);
    await page.getByTestId('pos-search').fill(query);
    const r = await shown;
    const answered = await page.evaluate(() => window.__timing.answered.at(-1));
    dom.push(r.dom - answered);
    painted.push(r.painted - answered);
    await page.getByTestId('pos-search').fill('');
    await page.waitForTimeout(350);
  }
  const md = median(dom);
  const mp = median(painted);
  console.log(`search results after the answer, median of ${SEARCHES}: DOM ${md.toFixed(1)} ms, on screen ${mp.toFixed(1)} ms (goal under ${GOAL_MS} ms)`);
  process.exitCode = mp < GOAL_MS ? 0 : 1;
} finally {
  await browser.close();
  await backend.stop();
  backend.cleanup();
}
