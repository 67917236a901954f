// Public surface of the bots feature: the bot SDK's records, the worker's
// protocol and allow-list, the safety limits, the compiler, the bot host, the
// library with its packages, and the manager with its adapters.
export * from './sdk'
export { WebRequestPolicy, WEBREQUEST_POLICY_KEY, type WebRequestRule } from './webRequestPolicy'
export * from './worker'
export * from './safety'
export * from './compiler'
export * from './host'
export * from './library'
export * from './manager'
