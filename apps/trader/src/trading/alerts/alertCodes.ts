// Alert codes travel as numbers.
export const AlertCondition = { CROSS: 0, CROSS_UP: 1, CROSS_DOWN: 2 } as const
export type AlertCondition = (typeof AlertCondition)[keyof typeof AlertCondition]

export const AlertTriggerMode = { ONCE: 0, EVERY_CROSS: 1 } as const
export type AlertTriggerMode = (typeof AlertTriggerMode)[keyof typeof AlertTriggerMode]

export const AlertStatus = { ACTIVE: 0, TRIGGERED: 1, EXPIRED: 2, DISABLED: 3 } as const
export type AlertStatus = (typeof AlertStatus)[keyof typeof AlertStatus]

export const AlertLogEventType = {
  TRIGGERED: 0, EXPIRED: 1, CREATED: 2, DELETED: 3, UPDATED: 4, NOTIFICATION_SENT: 5, NOTIFICATION_FAILED: 6,
} as const
export type AlertLogEventType = (typeof AlertLogEventType)[keyof typeof AlertLogEventType]

/** An alert as the server sends it; `target_price` is a decimal text. */
export interface PriceAlert {
  id: number
  name?: string | null
  symbol_id: number
  symbol_code?: string
  symbol_name?: string
  condition: AlertCondition
  target_price: string | number
  message?: string | null
  trigger_mode: AlertTriggerMode
  notify_app: boolean
  notify_push: boolean
  notify_email: boolean
  expires_at: string | null
  status: AlertStatus
  trigger_count: number
  last_triggered_at?: string | null
  created_at?: string
  updated_at?: string
}

export interface AlertLogEntry {
  id: number
  event_type: AlertLogEventType | number
  created_at: string
  price_at_event?: string | number | null
  details?: { symbol?: string; condition?: string } | null
}

/** What the form sends on create and update. */
export interface AlertBody {
  symbol_id: number
  condition: AlertCondition
  target_price: string
  trigger_mode: AlertTriggerMode
  notify_app: boolean
  notify_push: boolean
  notify_email: boolean
  message: string
  name?: string
  expires_at?: string
}
