// The scripted peer (the fake_peer program, built beside vavarazi in build/<preset>/tests) started on
// a script of routes for one scenario.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { PATIENCE_MS } from './lib.mjs';

export const peerBinFor = (backend) => process.env.FAKE_PEER_BIN ?? path.join(path.dirname(backend.bin), 'tests', 'fake_peer');

// Starts fake_peer on a script; resolves to its base address, its request log and a stop.
export async function startPeer(bin, routes) {
  const dir = mkdtempSync(path.join(tmpdir(), 'vz-peer-'));
  const file = path.join(dir, 'script.json');
  writeFileSync(file, JSON.stringify({ routes }));
  const proc = spawn(bin, [file], { stdio: ['ignore', 'pipe', 'inherit'] });
  const base = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('fake_peer printed no address')), PATIENCE_MS);
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /^(http:\/\/127\.0\.0\.1:\d+)\n/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    proc.on('exit', (code) => reject(new Error(`fake_peer exited with ${code}`)));
  });
  return {
    base,
    requests: async () => (await fetch(`${base}/__requests`)).json(),
    stop: () => {
      proc.kill('SIGTERM');
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
