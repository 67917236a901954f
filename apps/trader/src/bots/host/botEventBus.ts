// The window's own channel for bot events: they never cross windows.
import mitt from 'mitt'
import type { LogLevel } from '../sdk'

export const BOT_EVENT = 'bot:event'

type Stamped = { timestamp: number }

export type BotEventBody =
  | { type: 'BOT_COMPILING' }
  | { type: 'BOT_COMPILED'; success: boolean; errors?: string[] }
  | { type: 'BOT_STARTED' }
  | { type: 'BOT_STOPPED'; reason: 'user' }
  | ({ type: 'BOT_ERROR'; error: string } & Stamped)
  | ({ type: 'BOT_LOG'; level: LogLevel; message: string } & Stamped)
  | ({ type: 'BOT_TIMEOUT'; hook: string; timeoutMs: number } & Stamped)
  | ({ type: 'BOT_KILLED'; reason: 'timeout' } & Stamped)
  | ({ type: 'BOT_DROPPED_EVENTS'; hook: string; count: number } & Stamped)
  | ({ type: 'BOT_TRADE_GUARD'; rule: string; detail: string } & Stamped)
  | ({ type: 'BOT_RESTART_SCHEDULED'; attemptNumber: number; delayMs: number } & Stamped)
  | ({ type: 'BOT_RESTARTED'; attemptNumber: number } & Stamped)
  | ({ type: 'BOT_KILL_SWITCH_ACTIVATED'; reason: string } & Stamped)
  | ({ type: 'BOT_KILL_SWITCH_CLEARED' } & Stamped)
  | ({ type: 'BOT_WEBREQUEST_BLOCKED'; url: string } & Stamped)
  | ({ type: 'BOT_CHART_COMMAND'; action: string; params: Record<string, unknown> } & Stamped)
  | ({ type: 'BOT_RATE_LIMITED'; category: 'log' | 'storage'; droppedCount: number } & Stamped)

export type BotEventType = BotEventBody['type']

export type BotEvent = BotEventBody & { botId: string }

export type BotEventOf<T extends BotEventType> = Extract<BotEvent, { type: T }>

export const botEventBus = mitt<{ [BOT_EVENT]: BotEvent }>()
