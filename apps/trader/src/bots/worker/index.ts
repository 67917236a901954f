// The bot worker's protocol and allow-list, as the host and the allow-list dialog use them.
export type { HostToWorker, WorkerToHost, HookPayload, ChartAction, PortfolioMethod } from './protocol'
export { createUrlMatcher } from './urlMatcher'
export { BOT_WORKER_CSP, BOT_WORKER_SCRIPT } from './csp'
