import type { CalendarDate } from '@/kit'
import { AlertCondition, AlertTriggerMode, type AlertBody, type PriceAlert } from './alertCodes'

export interface AlertFormState {
  name: string
  symbol_id: number
  condition: AlertCondition
  target_price: number | null
  message: string
  trigger_mode: AlertTriggerMode
  notify_app: boolean
  notify_push: boolean
  notify_email: boolean
  expires_at: CalendarDate | null
}

export interface AlertPrefill {
  symbolId?: number
  price?: number | string
  condition?: AlertCondition
}

export const defaultAlertForm = (): AlertFormState => ({
  name: '', symbol_id: 0, condition: AlertCondition.CROSS_UP, target_price: 0, message: '',
  trigger_mode: AlertTriggerMode.ONCE, notify_app: true, notify_push: false, notify_email: false, expires_at: null,
})

const asNumber = (v: unknown): number | null => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN
  return Number.isFinite(n) ? n : null
}

/** The local calendar day of a stored instant. */
export function localDateOf(iso: string | null | undefined): CalendarDate | null {
  if (!iso) return null
  const d = new Date(iso)
  if (Number.isNaN(d.getTime())) return null
  return { year: d.getFullYear(), month: d.getMonth() + 1, day: d.getDate() }
}

/** An expiry day lasts until its end in the trader's time, so today's alert is not born expired. */
export function expiryInstant(d: CalendarDate): string {
  const end = new Date(d.year, d.month - 1, d.day, 23, 59, 59, 999)
  end.setFullYear(d.year)
  return end.toISOString()
}

export function formFromAlert(alert: PriceAlert): AlertFormState {
  return {
    name: alert.name ?? '',
    symbol_id: alert.symbol_id,
    condition: alert.condition,
    target_price: asNumber(alert.target_price),
    message: alert.message ?? '',
    trigger_mode: alert.trigger_mode,
    notify_app: !!alert.notify_app,
    notify_push: !!alert.notify_push,
    notify_email: !!alert.notify_email,
    expires_at: localDateOf(alert.expires_at),
  }
}

export function formFromPrefill(prefill?: AlertPrefill | null): AlertFormState {
  const form = defaultAlertForm()
  if (!prefill) return form
  if (prefill.symbolId) form.symbol_id = prefill.symbolId
  const price = asNumber(prefill.price)
  if (prefill.price !== undefined && price !== null) form.target_price = price
  if (prefill.condition !== undefined) form.condition = prefill.condition
  return form
}

const VERBS: Record<number, string> = {
  [AlertCondition.CROSS]: 'cruza',
  [AlertCondition.CROSS_UP]: 'cruza arriba de',
  [AlertCondition.CROSS_DOWN]: 'cruza abajo de',
}

export function autoMessage(code: string | undefined, current: number | undefined, condition: AlertCondition, target: number | null): string {
  const price = current !== undefined && Number.isFinite(current) ? current.toFixed(5) : '—'
  const goal = target === null || target === undefined || Number.isNaN(target) ? '—' : String(target)
  return `${code || 'SYMBOL'} (${price}) ${VERBS[condition] ?? 'cruza'} ${goal}`
}

/** Step of the target field by the price's size. */
export function targetStep(current: number | undefined, target: number | null): number {
  const p = current ?? target ?? 0
  if (p < 1) return 0.00001
  if (p < 100) return 0.01
  if (p < 1000) return 0.1
  return 1
}

export const roundTo4 = (n: number) => Math.round(n * 10000) / 10000

export const isAlertFormValid = (form: AlertFormState) =>
  form.symbol_id > 0 && typeof form.target_price === 'number' && Number.isFinite(form.target_price) && form.target_price > 0

export function alertBody(form: AlertFormState, automatic: string): AlertBody {
  const body: AlertBody = {
    symbol_id: form.symbol_id,
    condition: form.condition,
    target_price: String(form.target_price ?? 0),
    trigger_mode: form.trigger_mode,
    notify_app: form.notify_app,
    notify_push: form.notify_push,
    notify_email: form.notify_email,
    message: form.message.trim() ? form.message : automatic,
  }
  if (form.name.trim()) body.name = form.name
  if (form.expires_at) body.expires_at = expiryInstant(form.expires_at)
  return body
}
