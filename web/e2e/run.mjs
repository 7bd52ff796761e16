// Runs every *.e2e.mjs scenario file, each against its own fresh back end (the back end's session is
// process-wide), a few at a time (VZ_E2E_JOBS, default 3), and exits non-zero when any fails.
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { Backend, launch, SCREENSHOT_DIR } from './lib.mjs';

const bin = process.env.VAVARAZI_BIN;
if (!bin) {
  console.error('VAVARAZI_BIN must name the vavarazi program');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const only = process.argv[2];
// Scenarios left to another run (by name), e.g. those that need a build with test overrides.
const skip = (process.env.VZ_E2E_SKIP ?? '').split(',').filter(Boolean);
const files = readdirSync(here)
  .filter((f) => f.endsWith('.e2e.mjs') && (!only || f.includes(only)) && !skip.some((s) => f.includes(s)))
  .sort();

const browser = await launch();
let passed = 0;
let failed = 0;

async function runOne(file) {
  const backend = new Backend(path.resolve(bin));
  const started = Date.now();
  try {
    await backend.start();
    const scenario = (await import(pathToFileURL(path.join(here, file)).href)).default;
    await scenario({ backend, browser });
    passed++;
    console.log(`ok   ${file} (${Date.now() - started} ms)`);
  } catch (e) {
    failed++;
    console.log(`FAIL ${file}: ${e?.stack ?? e}`);
  } finally {
    await backend.stop();
    backend.cleanup();
  }
}

// A few files at a time, each with its own back end and browser context: the scenarios wait on
// timers and the network far more than they compute.
const jobs = Math.max(1, Number(process.env.VZ_E2E_JOBS ?? 3));
const queue = [...files];
await Promise.all(
  Array.from({ length: Math.min(jobs, queue.length) }, async () => {
    while (queue.length > 0) await runOne(queue.shift());
  }),
);
await browser.close();
console.log(`screenshots in ${SCREENSHOT_DIR}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
