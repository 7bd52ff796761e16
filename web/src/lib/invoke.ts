// The one road from the interface to the back end: invoke(name, args) runs a named command and
// resolves with its JSON value. A failure rejects with the command's error text as a plain string,
// never an Error object: screens show that text unchanged, and the sign-in screen tells a
// rejected string (a real answer) from anything else.
//
// Two transports: the desktop window's message handler, and HTTP to the loopback bridge of
// `vavarazi --serve` (used by browser tests).

import type { Commands } from './commands.gen';

export type InvokeArgs = Record<string, unknown>;

export interface Transport {
  invoke<T>(name: string, args: InvokeArgs): Promise<T>;
}

// What the window's handler answers: a JSON text holding one of these.
type Envelope = { ok: true; value: unknown } | { ok: false; error: unknown };

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && 'message' in e && typeof e.message === 'string') return e.message;
  return String(e);
}

export function createWindowTransport(handler: MessageHandler): Transport {
  return {
    async invoke<T>(name: string, args: InvokeArgs): Promise<T> {
      let reply: unknown;
      try {
        reply = await handler.postMessage(JSON.stringify({ name, args }));
      } catch (e) {
        throw errorText(e);
      }
      let envelope: Envelope;
      try {
        envelope = JSON.parse(String(reply)) as Envelope;
      } catch {
        throw 'invalid reply from the bridge';
      }
      if (envelope.ok) return envelope.value as T;
      throw errorText(envelope.error);
    },
  };
}

export const TOKEN_STORAGE_KEY = 'qev-bridge-token';
// The loopback bridge's answer to a call without its key (HTTP 401).
export const BRIDGE_KEY_REFUSED = 'unauthorized';
export const TOKEN_HEADER = 'X-Bridge-Token';

export interface HttpTransportOptions {
  fetch: (input: string, init: RequestInit) => Promise<Response>;
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  // The page address; a `token` query parameter is taken once, kept in storage and removed.
  location: { href: string };
  replaceUrl: (url: string) => void;
}

function takeToken(opts: HttpTransportOptions): string | null {
  const url = new URL(opts.location.href);
  const fromQuery = url.searchParams.get('token');
  if (fromQuery !== null) {
    opts.storage.setItem(TOKEN_STORAGE_KEY, fromQuery);
    url.searchParams.delete('token');
    opts.replaceUrl(url.pathname + url.search + url.hash);
    return fromQuery;
  }
  return opts.storage.getItem(TOKEN_STORAGE_KEY);
}

export function createHttpTransport(opts: HttpTransportOptions): Transport {
  const token = takeToken(opts);
  return {
    async invoke<T>(name: string, args: InvokeArgs): Promise<T> {
      const headers: Record<string, string> = { 'Content-Type': 'application/json' };
      if (token) headers[TOKEN_HEADER] = token;
      let response: Response;
      try {
        response = await opts.fetch(`/invoke/${encodeURIComponent(name)}`, {
          method: 'POST',
          headers,
          body: JSON.stringify(args),
        });
      } catch (e) {
        throw errorText(e);
      }
      const text = await response.text();
      let body: unknown = text;
      try {
        body = JSON.parse(text);
      } catch {
        // not JSON: keep the raw text
      }
      if (response.status === 200) return body as T;
      throw typeof body === 'string' && body !== '' ? body : `HTTP ${response.status}`;
    },
  };
}

declare global {
  interface Window {
    // printPaper: the receipt's roll size, told to the desktop window before it prints.
    webkit?: { messageHandlers?: { bridge?: MessageHandler; printPaper?: MessageHandler } };
  }
}

let chosen: Transport | null = null;

function pickTransport(): Transport {
  const handler = typeof window !== 'undefined' ? window.webkit?.messageHandlers?.bridge : undefined;
  if (handler) return createWindowTransport(handler);
  return createHttpTransport({
    fetch: (input, init) => window.fetch(input, init),
    storage: window.sessionStorage,
    location: window.location,
    replaceUrl: (url) => window.history.replaceState(window.history.state, '', url),
  });
}

// Arguments and answer types come from commands.gen.ts, printed from the back end's declarations.
export function invoke<K extends keyof Commands>(name: K, args: Commands[K]['args']): Promise<Commands[K]['result']> {
  chosen ??= pickTransport();
  return chosen.invoke<Commands[K]['result']>(name, args);
}

// A command outside the back end's table (the pharmacy switcher asks for some the back end may not
// offer): untyped, and answered "not found" until the table has it.
export function invokeUnlisted(name: string, args: InvokeArgs = {}): Promise<unknown> {
  chosen ??= pickTransport();
  return chosen.invoke<unknown>(name, args);
}
