// Records of the simulator as the trading server writes them. Decimals may
// come as numbers or decimal texts; readers go through `num`.

export type SessionMode = 'backtest' | 'replay'
export type SessionStatus = 'created' | 'queued' | 'running' | 'paused' | 'finished' | 'failed'
export type SimTimeframe = 'M1' | 'M5' | 'M15' | 'H1' | 'H4' | 'D1'
export type DataMode = 'candles' | 'ticks'
type Decimal = number | string

export interface SimulatorSettings {
  initial_balance: Decimal
  leverage: number
  fill_config: { spread: Decimal; slippage: Decimal; latency_ms: number }
  risk_rules: { margin_call: Decimal; stop_out: Decimal }
  hedging_mode: 'netting' | 'hedging'
  commission_config: { type: 'fixed' | 'percentage'; value: Decimal }
  swap_config: { enabled: boolean }
}

export interface SimulatorSession {
  id: string
  mode: SessionMode
  status: SessionStatus
  symbol_id: number
  timeframe: SimTimeframe
  data_mode: DataMode
  from_time: string
  to_time: string
  progress: Decimal
  current_time_sim?: string
  created_at: string
  settings: SimulatorSettings
}

/** Body of the order route. */
export interface SimulatorOrderRequest {
  type: 'market' | 'limit' | 'stop'
  side: 'buy' | 'sell'
  volume: string
  /** The entry price of a limit or stop order. */
  price?: string
  sl?: string
  tp?: string
}

/** Body of the creation route. */
export interface SessionCreation {
  mode: SessionMode
  symbol_id: number
  timeframe: SimTimeframe
  data_mode: DataMode
  from_time: string
  to_time: string
  settings: SimulatorSettings
}

/** The metrics route's answer. */
export interface SessionMetrics {
  total_trades: number
  winning_trades: number
  losing_trades: number
  win_rate: Decimal
  net_profit: Decimal
  initial_balance: Decimal
  final_balance: Decimal
  return_pct: Decimal
  [field: string]: unknown
}

export const STATUS_DISPLAY: Record<SessionStatus, { label: string; severity: string }> = {
  created: { label: 'Created', severity: 'info' },
  queued: { label: 'Queued', severity: 'warn' },
  running: { label: 'Running', severity: 'success' },
  paused: { label: 'Paused', severity: 'warn' },
  finished: { label: 'Finished', severity: 'success' },
  failed: { label: 'Failed', severity: 'danger' },
}

export const TIMEFRAME_LABELS: Record<SimTimeframe, string> = {
  M1: '1 Minute',
  M5: '5 Minutes',
  M15: '15 Minutes',
  H1: '1 Hour',
  H4: '4 Hours',
  D1: '1 Day',
}

export const TIMEFRAME_OPTIONS = (Object.keys(TIMEFRAME_LABELS) as SimTimeframe[]).map((value) => ({
  label: TIMEFRAME_LABELS[value],
  value,
}))
export const DATA_MODE_OPTIONS = [
  { label: 'Candles', value: 'candles' },
  { label: 'Ticks', value: 'ticks' },
]
export const HEDGING_OPTIONS = [
  { label: 'Netting', value: 'netting' },
  { label: 'Hedging', value: 'hedging' },
]
export const COMMISSION_OPTIONS = [
  { label: 'Fixed', value: 'fixed' },
  { label: 'Percentage', value: 'percentage' },
]
export const PLAYBACK_SPEEDS = [0.5, 1, 2, 5, 10] as const

export const statusLabel = (s: string) => STATUS_DISPLAY[s as SessionStatus]?.label ?? s
export const statusSeverity = (s: string) => STATUS_DISPLAY[s as SessionStatus]?.severity ?? 'secondary'
export const timeframeLabel = (tf: string) => TIMEFRAME_LABELS[tf as SimTimeframe] ?? tf

/** A server decimal (number or text) as a number; anything else is 0. */
export function num(v: unknown): number {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN
  return Number.isFinite(n) ? n : 0
}

/** A symbol by its code, or "ID: <id>" when it is not among the tradeable symbols. */
export function symbolText(symbols: ReadonlyArray<{ id: number; code: string }>, id: number): string {
  return symbols.find((s) => s.id === id)?.code ?? `ID: ${id}`
}

export const shortId = (id: string | undefined | null) => String(id ?? '').slice(0, 8)

/** The message of a failure, or the screen's own text. */
export function failureMessage(e: unknown, fallback: string): string {
  const m = e instanceof Error ? e.message : typeof e === 'object' && e && 'message' in e ? String((e as { message: unknown }).message) : ''
  return m || fallback
}
