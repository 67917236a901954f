// The bot host: one supervisor per bot and the window's bot event channel.
export {
  BotInstance,
  NOT_COMPILED,
  KILL_SWITCH_ACTIVE,
  TRADING_DISABLED,
  type BotStatus,
  type BotInstanceOptions,
} from './BotInstance'
export type { BotMarketFeed, BotExecution, BotRunConfig, BotWorkerPort } from './ports'
export {
  botEventBus,
  BOT_EVENT,
  type BotEvent,
  type BotEventBody,
  type BotEventType,
  type BotEventOf,
} from './botEventBus'
