// Browser timing of the products screen on a large catalogue, outside the test suite:
//   VAVARAZI_BIN=build/release/vavarazi node web/perf/products-typing.mjs
// 100,000 products (VZ_PERF_PRODUCTS) imported through the bridge, named as bench/search_bench names
// them, so that "xil" finds 600 and "amo" about 15,600. It times the screen's opening, from the
// client-side navigation to its first page painted (goal under 1 s), then typing each text into the
// search box: from the search's request leaving the page (after the screen's typing pause, which is
// deliberate) to its rows painted (goals: "xil" under 20 ms, "amo" under 100 ms). Medians of ROUNDS
// (VZ_PERF_ROUNDS); VZ_PERF_VERBOSE=1 prints each command's network timing (first byte, last byte).
import { ADMIN, Backend, launch, openApp, signIn, waitForPath } from '../e2e/lib.mjs';
import { answerTiming, median, programFromEnv } from './pageTiming.mjs';

const N = Number(process.env.VZ_PERF_PRODUCTS ?? 100000);
const ROUNDS = Number(process.env.VZ_PERF_ROUNDS ?? 5);
const OPEN_GOAL_MS = 1000;
const TYPED = [
  { text: 'xil', goal: 20 },
  { text: 'amo', goal: 100 },
];
const IMPORT_CHUNK = 50000; // the import's row limit

const bin = programFromEnv();

// As bench/search_bench.cpp names its catalogue.
const BASES = ['Paracetamol', 'Ibuprofen', 'Omeprazole', 'Cetirizine', 'Metformin', 'Atorvastatin', 'Losartan', 'Diclofenac', 'Ranitidine', 'Azithromycin'];
const CATEGORIES = ['Analgesic', 'Antibiotic', 'Antacid', 'Vitamin', 'Cardio', 'Diabetes'];
function product(i) {
  let base = i % 10 === 0 ? 'Amoxicillin' : BASES[(i % 7) + 3 * (i % 2)];
  if (i % 1000 < 6) base = 'Duxil';
  const n = String(i);
  return {
    trade_name: `${base} ${i % 400}mg ${n}`,
    trade_name_ar: i % 12 === 0 ? `سيفالكسين ${n}` : i % 2 ? `باراسيتامول ${n}` : `إيبوبروفين ${n}`,
    generic_name: `generic ${n}`,
    barcode: `62${n.padStart(11, '0')}`,
    category: CATEGORIES[i % 6],
    unit: 'Box',
    sale_price: 1000,
    min_sale_price: 900,
    manufacturer: `Maker ${i % 50}`,
    active_ingredient: `ingredient ${n}`,
  };
}

// A list of `n` products shows once the pager names `n` (a list of one page has no pager: its rows).
function instrument() {
  window.__vzListed = (n) => {
    const pager = document.querySelector('[data-testid=pager-text]');
    if (pager) return pager.textContent.includes(` ${n} `);
    return n <= 50 && document.querySelectorAll('[data-testid=products-table] tbody tr[data-product-id]').length === n;
  };
  window.__vzShown = (n) => window.__timing.when(() => window.__vzListed(n));
}

// Waits for `shown` (a page evaluation), or fails after a minute with what the pager says.
async function within(page, shown, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(async () => {
      const pager = await page
        .locator('[data-testid=pager-text]')
        .textContent({ timeout: 1000 })
        .catch(() => null);
      reject(new Error(`${what}: not shown after 60 s (pager: ${pager}, at ${page.url()})`));
    }, 60000);
  });
  try {
    return await Promise.race([shown, late]);
  } finally {
    clearTimeout(timer);
  }
}

const backend = new Backend(bin);
const browser = await launch();
try {
  await backend.start();
  await backend.onboard();
  const { tenant_id: tenantId } = await backend.must('get_db_tenant_id');
  await backend.must('login', { username: ADMIN.username, password: ADMIN.password, tenantId });
  const user = (await backend.must('get_users', { tenantId }))[0];
  const t0 = Date.now();
  for (let from = 0; from < N; from += IMPORT_CHUNK) {
    const rows = Array.from({ length: Math.min(IMPORT_CHUNK, N - from) }, (_, k) => product(from + k));
    await backend.must('import_products', { tenantId, data: { rows, update_existing: false, user_id: user.id } });
  }
  console.log(`imported ${N} products in ${Date.now() - t0} ms`);
  const total = (await backend.must('get_products', { tenantId })).length; // the set-up's own products too
  const hits = {};
  for (const { text } of TYPED) hits[text] = (await backend.must('get_products', { tenantId, search: text })).length;

  const page = await openApp(browser, backend, 1440);
  if (process.env.VZ_PERF_VERBOSE)
    page.on('requestfinished', (r) => {
      const t = r.timing();
      console.log(
        `${r.url().replace(/.*\/invoke\//, '')} at ${t.startTime.toFixed(0)}: answered after ${t.responseStart.toFixed(1)} ms, read by ${t.responseEnd.toFixed(1)} ms`,
      );
    });
  await page.addInitScript(answerTiming, 'get_products');
  await page.addInitScript(instrument);
  await waitForPath(page, '/login');
  await signIn(page, ADMIN.username, ADMIN.password);
  await waitForPath(page, '/dashboard');

  const open = [];
  const typed = Object.fromEntries(TYPED.map(({ text }) => [text, []]));
  const phases = Object.fromEntries(TYPED.map(({ text }) => [text, []])); // [answer read, parsed, painted]
  const search = page.locator('.prod-filters input[type=search]');
  for (let r = 0; r < ROUNDS; r++) {
    await page.goto(`${backend.base}dashboard`);
    await page.waitForLoadState('networkidle');
    // Client-side navigation, as a user gets it from the sidebar.
    const opened = page.evaluate(async (n) => {
      const shown = window.__vzShown(n);
      const start = performance.now();
      history.pushState({}, '', '/products');
      dispatchEvent(new PopStateEvent('popstate'));
      const { painted } = await shown;
      return painted - start;
    }, total);
    open.push(await within(page, opened, 'the opened screen'));
    for (const { text } of TYPED) {
      const calls = await page.evaluate(() => window.__timing.sent.length);
      const shown = page.evaluate((n) => window.__vzShown(n), hits[text]);
      await search.click();
      await search.pressSequentially(text, { delay: 20 });
      const { painted } = await within(page, shown, `the answer to "${text}"`);
      const [sent, received, answered, count] = await page.evaluate(() => {
        const t = window.__timing;
        return [t.sent.at(-1), t.received.at(-1), t.answered.at(-1), t.sent.length];
      });
      if (count !== calls + 1) throw new Error(`typing "${text}" sent ${count - calls} requests, not one`);
      typed[text].push(painted - sent);
      phases[text].push([received - sent, answered - received, painted - answered]);
      // Back to the whole list before the next text.
      const whole = page.evaluate((n) => window.__vzShown(n), total);
      await search.fill('');
      await within(page, whole, 'the whole list again');
    }
  }

  let ok = true;
  const line = (label, ms, goal, extra = '') => {
    const met = ms < goal;
    ok = ok && met;
    console.log(`${label.padEnd(44)} ${ms.toFixed(1).padStart(8)} ms   goal < ${goal} ms   ${met ? 'met' : 'NOT MET'}${extra}`);
  };
  console.log(`products: ${N}, median of ${ROUNDS} rounds`);
  line('open the screen → first page painted', median(open), OPEN_GOAL_MS);
  for (const { text, goal } of TYPED) {
    const [read, parsed, painted] = [0, 1, 2].map((k) => median(phases[text].map((p) => p[k])).toFixed(1));
    line(
      `type "${text}" (${hits[text]} hits): request → painted`,
      median(typed[text]),
      goal,
      `   (request → answer read ${read}, → parsed ${parsed}, → painted ${painted} ms)`,
    );
  }
  process.exitCode = ok ? 0 : 1;
} finally {
  await browser.close();
  await backend.stop();
  backend.cleanup();
}
