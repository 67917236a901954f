// The bot worker script's content-security policy: scripts only from the app
// itself and from blobs the worker made (the bot's module), no nested workers.
// Connections stay governed by the fetch filter alone. The native host sends
// the same header for the same files (host/src/fw).
export const BOT_WORKER_CSP = "script-src 'self' blob:; worker-src 'none'"

/** Paths of the built bot worker script ("/assets/bot-worker-<hash>.js"). */
export const BOT_WORKER_SCRIPT = /^\/assets\/bot-worker-[^/]*\.js$/
