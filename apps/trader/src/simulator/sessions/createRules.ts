import type { SessionCreation, SessionMode, SimTimeframe, DataMode, SimulatorSettings } from './types'

const HOUR = 3_600_000

/** A time as the value of a local date-and-time field, to the minute. */
export function localInputValue(ms: number): string {
  const d = new Date(ms)
  const p = (n: number) => String(n).padStart(2, '0')
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`
}

/** A local date-and-time field's value as UTC ISO text with milliseconds; null when empty or unreadable. */
export function isoFromLocalInput(value: string | null | undefined): string | null {
  if (!value) return null
  const ms = new Date(value).getTime()
  return Number.isFinite(ms) ? new Date(ms).toISOString() : null
}

/** A field value read as a decimal number (texts and numbers alike). */
export function decimalOf(v: unknown): number {
  if (typeof v === 'number') return v
  if (typeof v === 'string' && v.trim() !== '') return Number(v)
  return NaN
}

export interface CreationForm {
  symbol_id: number | null
  timeframe: SimTimeframe | null
  data_mode: DataMode
  from_time: string
  to_time: string
  initial_balance: number | string
  leverage: number | string
  hedging_mode: 'netting' | 'hedging'
  spread: number | string
  slippage: number | string
  latency_ms: number | string
  margin_call: number | string
  stop_out: number | string
  commission_type: 'fixed' | 'percentage'
  commission_value: number | string
  swap_enabled: boolean
}

export function backtestDefaults(now = Date.now()): CreationForm {
  return {
    symbol_id: 1, timeframe: 'M5', data_mode: 'candles',
    from_time: localInputValue(now - 720 * HOUR), to_time: localInputValue(now),
    initial_balance: 10000, leverage: 100, hedging_mode: 'netting',
    spread: 2, slippage: 0.5, latency_ms: 100,
    margin_call: 100, stop_out: 50,
    commission_type: 'fixed', commission_value: 0, swap_enabled: false,
  }
}

// The dialog starts its decimals as texts; a typed value becomes a number.
export function replayDefaults(now = Date.now()): CreationForm {
  return {
    symbol_id: 1, timeframe: 'M5', data_mode: 'candles',
    from_time: localInputValue(now - 10_080 * 60_000), to_time: localInputValue(now),
    initial_balance: '10000', leverage: 100, hedging_mode: 'netting',
    spread: '2.0', slippage: '0.5', latency_ms: 100,
    margin_call: '100', stop_out: '50',
    commission_type: 'fixed', commission_value: '0', swap_enabled: false,
  }
}

export function creationValid(f: CreationForm): boolean {
  return (
    Number(f.symbol_id) > 0 &&
    !!f.timeframe &&
    isoFromLocalInput(f.from_time) !== null &&
    isoFromLocalInput(f.to_time) !== null &&
    decimalOf(f.initial_balance) > 0 &&
    decimalOf(f.leverage) > 0
  )
}

/** The creation record; the settings go as entered. */
export function creationRecord(mode: SessionMode, f: CreationForm): SessionCreation {
  const settings: SimulatorSettings = {
    initial_balance: f.initial_balance,
    leverage: f.leverage as number,
    fill_config: { spread: f.spread, slippage: f.slippage, latency_ms: f.latency_ms as number },
    risk_rules: { margin_call: f.margin_call, stop_out: f.stop_out },
    hedging_mode: f.hedging_mode,
    commission_config: { type: f.commission_type, value: f.commission_value },
    swap_config: { enabled: f.swap_enabled },
  }
  return {
    mode,
    symbol_id: Number(f.symbol_id),
    timeframe: f.timeframe as SimTimeframe,
    data_mode: f.data_mode,
    from_time: isoFromLocalInput(f.from_time) ?? '',
    to_time: isoFromLocalInput(f.to_time) ?? '',
    settings,
  }
}
