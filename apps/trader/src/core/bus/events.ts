import type { SavedAccount } from '../stores/broker'

/** A switch of the signed-in account: the saved account chosen, or nothing when another window switched. */
export interface AccountSwitch {
  login?: string
  broker?: SavedAccount
}

/**
 * The bus's events, each name with its payload. Core declares its own here;
 * every layer and feature adds its own from its index.ts:
 *
 *   declare module '@/core' {
 *     interface BusEvents {
 *       'thing:changed': { id: number }
 *     }
 *   }
 *
 * so an unknown name or a wrong payload fails the type check. A payload type
 * that admits `undefined` lets `emit` go without one.
 */
export interface BusEvents {
  /** A login finished in some window. */
  'account:connect': undefined
  /** The workspace read the session again. */
  'account:connected': Record<string, never>
  'account:switch': AccountSwitch
  'account:switched': AccountSwitch
}

export type BusEventName = keyof BusEvents & string

/** A handler for each of some events. */
export type BusHandlers<E extends object = BusEvents> = { [K in keyof E & string]?: (payload: E[K]) => void }
