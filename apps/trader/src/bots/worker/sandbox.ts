// What a bot's worker takes away before any bot code runs: every way out of
// the worker besides `fetch` (which the allow-list filters) and posting to the
// host. Dynamic `import()` cannot be removed; the worker script's
// content-security policy stops it (see csp.ts).
export const REMOVED_GLOBALS = [
  'XMLHttpRequest',
  'WebSocket',
  'WebSocketStream',
  'EventSource',
  'WebTransport',
  'BroadcastChannel',
  'indexedDB',
  'caches',
  'importScripts',
  'Worker',
  'SharedWorker',
  // A font face loads its URL like any request.
  'FontFace',
  'fonts',
] as const

// The navigator's way into a private file system the page can read, and the
// locks the page's own code takes.
export const REMOVED_NAVIGATOR = ['storage', 'locks'] as const

/**
 * Sets a global for good: the name is removed wherever it lives on the scope's
 * prototype chain and pinned on the scope itself, so that neither a prototype
 * nor an assignment brings the original back.
 */
export function pinGlobal(scope: object, name: string, value: unknown): void {
  for (let o: object | null = scope; o; o = Object.getPrototypeOf(o)) {
    const d = Object.getOwnPropertyDescriptor(o, name)
    if (d?.configurable) delete (o as Record<string, unknown>)[name]
  }
  try {
    Object.defineProperty(scope, name, { value, writable: false, configurable: false, enumerable: false })
  } catch {
    // A property the runtime made unforgeable stays; nothing in the list is one.
  }
}

export function lockDownScope(scope: object): void {
  for (const name of REMOVED_GLOBALS) pinGlobal(scope, name, undefined)
  const navigator = (scope as { navigator?: unknown }).navigator
  if (navigator !== null && typeof navigator === 'object')
    for (const name of REMOVED_NAVIGATOR) pinGlobal(navigator, name, undefined)
}
