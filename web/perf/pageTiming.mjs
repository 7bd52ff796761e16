// What the browser timings (web/bench/, web/perf/) share: the program to drive, the median, and the
// in-page instruments that time a screen from the moment one command's request leaves the page or its
// answer has been parsed.

// The program named by VAVARAZI_BIN; without it the timing cannot run.
export function programFromEnv() {
  const bin = process.env.VAVARAZI_BIN;
  if (!bin) {
    console.error('VAVARAZI_BIN must name the vavarazi program');
    process.exit(2);
  }
  return bin;
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Runs in the page before its own scripts (`addInitScript(answerTiming, command)`), so it cannot use
// anything from this module. Three moments of each call of `command`: its request handed to fetch
// (`__timing.sent`), its answer's bytes read (`__timing.received`), and its value parsed
// (`__timing.answered`), the point where the screen's own work starts. The bridge layer reads the body as text and parses it; the text is handed on as
// read, so the page does not decode it twice. `__timing.when(ready)` resolves at the first change of
// the page after which `ready()` holds, with the time of that change and of the next frame.
export function answerTiming(command) {
  window.__timing = { sent: [], received: [], answered: [] };
  window.__timing.when = (ready) =>
    new Promise((resolve) => {
      const obs = new MutationObserver(() => {
        if (!ready()) return;
        const dom = performance.now();
        obs.disconnect();
        requestAnimationFrame(() => resolve({ dom, painted: performance.now() }));
      });
      obs.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
  const realFetch = window.fetch.bind(window);
  const realParse = JSON.parse;
  let pending = null;
  JSON.parse = function (text, reviver) {
    const value = realParse(text, reviver);
    if (pending !== null && text === pending) {
      pending = null;
      window.__timing.answered.push(performance.now());
    }
    return value;
  };
  window.fetch = async (input, init) => {
    const mine = String(input).endsWith(`/invoke/${command}`);
    if (mine) window.__timing.sent.push(performance.now());
    const res = await realFetch(input, init);
    if (!mine) return res;
    const text = await res.text();
    window.__timing.received.push(performance.now());
    pending = text;
    return { ok: res.ok, status: res.status, headers: res.headers, text: async () => text, json: async () => JSON.parse(text) };
  };
}
