import { describe, expect, it } from 'vitest';
import { createHttpTransport, createWindowTransport, TOKEN_HEADER, TOKEN_STORAGE_KEY } from './invoke';

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data };
}

function httpWith(status: number, body: string, href = 'http://127.0.0.1:5000/sales') {
  const calls: { url: string; init: RequestInit }[] = [];
  const storage = memoryStorage();
  const replaced: string[] = [];
  const transport = createHttpTransport({
    fetch: async (url, init) => {
      calls.push({ url, init });
      return new Response(body, { status });
    },
    storage,
    location: { href },
    replaceUrl: (u) => replaced.push(u),
  });
  return { transport, calls, storage, replaced };
}

describe('HTTP transport', () => {
  it.each([
    { status: 200, body: '{"id":"t1","n":[1,2]}', resolves: { id: 't1', n: [1, 2] } },
    { status: 200, body: 'null', resolves: null },
    { status: 400, body: '"invalid args `tenantId` for command `get_x`: missing"', rejects: 'invalid args `tenantId` for command `get_x`: missing' },
    { status: 404, body: '"Command Login not found"', rejects: 'Command Login not found' },
    { status: 500, body: '', rejects: 'HTTP 500' },
  ])('maps $status $body', async ({ status, body, resolves, rejects }) => {
    const { transport } = httpWith(status, body);
    const outcome = transport.invoke('get_x', {}).then(
      (v) => ({ value: v }),
      (e: unknown) => ({ error: e }),
    );
    if (rejects !== undefined) {
      // A plain string, never an Error object.
      expect(await outcome).toEqual({ error: rejects });
    } else {
      expect(await outcome).toEqual({ value: resolves });
    }
  });

  it('takes the token from the address once, keeps it and sends it', async () => {
    const { transport, calls, storage, replaced } = httpWith(200, '1', 'http://127.0.0.1:5000/?token=abc#top');
    await transport.invoke('get_db_tenant_id', { a: 1 });
    expect(storage.data.get(TOKEN_STORAGE_KEY)).toBe('abc');
    expect(replaced).toEqual(['/#top']);
    expect(calls[0].url).toBe('/invoke/get_db_tenant_id');
    expect((calls[0].init.headers as Record<string, string>)[TOKEN_HEADER]).toBe('abc');
    expect(calls[0].init.body).toBe('{"a":1}');
  });
});

describe('window transport', () => {
  it.each([
    { reply: '{"ok":true,"value":"tenant-1"}', outcome: { value: 'tenant-1' } },
    { reply: '{"ok":false,"error":"فشل"}', outcome: { error: 'فشل' } },
  ])('maps $reply', async ({ reply, outcome }) => {
    const sent: string[] = [];
    const transport = createWindowTransport({ postMessage: async (m) => (sent.push(m), reply) });
    const got = await transport.invoke('get_db_tenant_id', {}).then(
      (v) => ({ value: v }),
      (e: unknown) => ({ error: e }),
    );
    expect(got).toEqual(outcome);
    expect(JSON.parse(sent[0])).toEqual({ name: 'get_db_tenant_id', args: {} });
  });
});
