// Helpers for the browser scenarios: a real back end on a loopback port with a temp data folder,
// direct command calls over its bridge, and Debian's Chromium driven headless.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const TOKEN = 'e2e-bridge-token-0123456789';
export const SCREENSHOT_DIR = path.resolve(process.env.VZ_SCREENSHOT_DIR ?? path.join(process.cwd(), '../build/screenshots'));

// How long one step may wait for the program before its scenario fails. Long on purpose: a step
// that passes never waits it out, and a loaded machine (three scenarios at once, the fuzzer, two
// cores) can take many seconds for what takes one when quiet.
export const PATIENCE_MS = Number(process.env.VZ_E2E_PATIENCE_MS) || 90000;

// SQL written straight into a data folder's database by the sqlite3 program, as another program
// writes it. The program waits for the back end's write lock (a commit of its own, a step of its
// log's upkeep, a scheduler's first look after a start) instead of failing at once, as sqlite3 does
// unless told otherwise.
export function writeSql(dataDir, sql) {
  execFileSync('sqlite3', ['-cmd', `.timeout ${PATIENCE_MS}`, path.join(dataDir, 'vavarazi.db')], { input: sql });
}

export const ADMIN = { username: 'owner1', password: 'secret12', fullName: 'Owner One', email: 'owner@example.com' };

export class Backend {
  constructor(bin) {
    this.bin = bin;
    this.dataDir = mkdtempSync(path.join(tmpdir(), 'vz-e2e-'));
    this.port = 0;
    this.proc = null;
    // Extra process settings of this back end only (a scenario sets them, then restarts).
    this.env = {};
  }

  // Starts the program (on the previous port when restarting) and waits for its ready line.
  async start() {
    const proc = spawn(this.bin, ['--serve', `127.0.0.1:${this.port}`, '--data-dir', this.dataDir], {
      // The log goes beside the scenario's data, not into the user's own ~/.local/state.
      env: { ...process.env, XDG_STATE_HOME: path.join(this.dataDir, 'state'), ...this.env, QEV_BRIDGE_TOKEN: TOKEN },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.proc = proc;
    let stderr = '';
    proc.stderr.on('data', (d) => (stderr += d));
    const line = await new Promise((resolve, reject) => {
      let out = '';
      const timer = setTimeout(() => reject(new Error(`no ready line from the back end; stderr: ${stderr}`)), PATIENCE_MS);
      proc.stdout.on('data', (d) => {
        out += d;
        const m = /serving (http:\/\/127\.0\.0\.1:(\d+)\/)/.exec(out);
        if (m) {
          clearTimeout(timer);
          resolve(m);
        }
      });
      proc.on('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`back end exited with ${code}; stderr: ${stderr}`));
      });
    });
    this.base = line[1];
    this.port = Number(line[2]);
    return this;
  }

  async stop() {
    if (!this.proc || this.proc.exitCode !== null) return;
    const exited = new Promise((r) => this.proc.once('exit', r));
    this.proc.kill('SIGTERM');
    await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
    if (this.proc.exitCode === null) this.proc.kill('SIGKILL');
  }

  async restart() {
    await this.stop();
    // The port may take a moment to be free again.
    for (let i = 0; ; i++) {
      try {
        return await this.start();
      } catch (e) {
        if (i >= 10) throw e;
        await new Promise((r) => setTimeout(r, 300));
      }
    }
  }

  cleanup() {
    rmSync(this.dataDir, { recursive: true, force: true });
  }

  // A command straight over the bridge: {ok, value} or {ok: false, error}.
  async invoke(name, args = {}) {
    const res = await fetch(`${this.base}invoke/${name}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Bridge-Token': TOKEN },
      body: JSON.stringify(args),
    });
    const text = await res.text();
    let body = text;
    try {
      body = JSON.parse(text);
    } catch {
      // raw text
    }
    return res.status === 200 ? { ok: true, value: body } : { ok: false, error: body };
  }

  async must(name, args) {
    const r = await this.invoke(name, args);
    if (!r.ok) throw new Error(`${name} failed: ${JSON.stringify(r.error)}`);
    return r.value;
  }

  // The first-run set-up done directly, for scenarios that start after it.
  async onboard() {
    await this.must('complete_onboarding', {
      data: {
        vavarazi_name: 'E2E Pharmacy',
        currency_code: 'SDG',
        timezone: 'Africa/Khartoum',
        branch_name: 'Main',
        branch_name_ar: 'الفرع الرئيسي',
        admin_username: ADMIN.username,
        admin_full_name: ADMIN.fullName,
        admin_password: ADMIN.password,
        owner_email: ADMIN.email,
      },
    });
  }
}

// Every context the scenarios open waits PATIENCE_MS for an element, a load or an answer.
export async function launch() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--disable-gpu',
      '--disable-dev-shm-usage',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
    ],
  });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    await context.addInitScript(recordToasts);
    context.setDefaultTimeout(PATIENCE_MS);
    context.setDefaultNavigationTimeout(PATIENCE_MS);
    return context;
  };
  return browser;
}

// A page that holds the bridge token (taken from the first address, kept in session storage).
export async function openApp(browser, backend, width = 1280) {
  const context = await browser.newContext({ viewport: { width, height: 900 } });
  const page = await context.newPage();
  await page.goto(`${backend.base}?token=${TOKEN}`);
  return page;
}

export function assert(cond, message) {
  if (!cond) throw new Error(`assertion failed: ${message}`);
}

export function assertEqual(actual, expected, message) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${message}: expected ${e}, got ${a}`);
}

export async function waitForPath(page, pathname, timeout = PATIENCE_MS) {
  await page.waitForURL((u) => new URL(u).pathname === pathname, { timeout });
}

export function storedAuth(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('qev-auth') ?? 'null'));
}

// Resolves once no finite animation or transition of the page is still running (an opening dialog,
// a sliding panel), so a picture shows the screen at rest. Endless ones (a spinner) are ignored.
export async function settled(page) {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity));
}

// Polls `check` (a function of the scenario's own state, may be async) until it holds.
export async function waitUntil(check, what, timeout = PATIENCE_MS) {
  const deadline = Date.now() + timeout;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`still waiting after ${timeout} ms for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export async function screenshot(page, name) {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  await settled(page);
  const file = path.join(SCREENSHOT_DIR, name);
  await page.screenshot({ path: file, fullPage: false });
  return file;
}

export async function signIn(page, username, password) {
  await page.fill('#username', username);
  await page.fill('#password', password);
  await page.click('button[type=submit]');
}

// Every toast a page shows, in order, as its text: a toast lives three seconds, and on a starved
// machine the step that waits for it may only get to look after it has gone.
function recordToasts() {
  const shown = new WeakMap();
  window.__vzToasts = [];
  new MutationObserver(() => {
    for (const el of document.querySelectorAll('.toast')) {
      const text = el.textContent ?? '';
      if (shown.get(el) !== text) {
        shown.set(el, text);
        window.__vzToasts.push(text);
      }
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

// Resolves once a toast holding `text` shows or has shown since the toast the last wait saw
// (matched as a locator's hasText matches: blanks folded, case ignored).
export async function waitForToast(page, text) {
  await page.waitForFunction((wanted) => {
    const fold = (t) => t.replace(/\s+/g, ' ').trim().toLowerCase();
    const want = fold(wanted);
    const log = window.__vzToasts ?? [];
    let hit = -1;
    for (let i = window.__vzToastsSeen ?? 0; i < log.length; i++) if (fold(log[i]).includes(want)) hit = i;
    if (hit >= 0) {
      window.__vzToastsSeen = hit + 1;
      return true;
    }
    return [...document.querySelectorAll('.toast')].some((el) => fold(el.textContent ?? '').includes(want));
  }, text);
}

// A success toast that replaces another keeps the old one's timer and may vanish at once, so a
// step that checks its own success toast first waits for the last one to go.
// Two panels of one screen may each show their own toast: wait for every one.
export async function toastGone(page) {
  await waitUntil(async () => (await page.locator('.toast').count()) === 0, 'every toast to go');
}
