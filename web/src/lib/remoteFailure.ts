import type { TFunction } from 'i18next';

// A failed call to a remote server comes back as the back end's prefix followed by the network
// library's own English text ("فشل طلب HTTP: Could not resolve host: x") or a bare status. The
// user is told what went wrong in words of the interface language; any other text is shown as it is.
const CAUSES: readonly [RegExp, string][] = [
  [/could ?n[o']t resolve|resolve host/i, 'common.remote.noHost'],
  [/timed? ?out|timeout was reached/i, 'common.remote.timeout'],
  [/could ?n[o']t connect|failed to connect|connection refused|connection reset|empty reply/i, 'common.remote.noConnection'],
  [/\bSSL\b|certificate|TLS/i, 'common.remote.insecure'],
  [/bad\/illegal format|malformed|bad url|unsupported protocol|no host part/i, 'common.remote.badAddress'],
  [/HTTP 40[13]\b/, 'common.remote.refusedToken'],
  [/HTTP 404\b/, 'common.remote.notFound'],
  [/HTTP 5\d\d\b/, 'common.remote.serverFault'],
];

export function remoteFailureText(text: string, t: TFunction): string {
  for (const [pattern, key] of CAUSES) if (pattern.test(text)) return t(key);
  return text;
}
