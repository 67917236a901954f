import type { CalendarDate, DateRangeValue } from '@/kit'
import type { Decimal } from '../orders'

export interface ReportMetrics {
  total_trades: number
  winning_trades: number
  losing_trades: number
  breakeven_trades: number
  win_rate: Decimal
  net_pnl: Decimal
  profit_factor: Decimal | null
  avg_win: Decimal
  avg_loss: Decimal
  biggest_win: Decimal
  biggest_loss: Decimal
  total_volume: Decimal
  gross_profit: Decimal
  gross_loss: Decimal
}

export interface EquityPoint {
  /** Epoch seconds. */
  time: number
  value: Decimal
}

export interface SymbolBreakdown {
  symbol_id: number
  symbol_code?: string | null
  trades: number
  net_pnl: Decimal
  volume: Decimal
}

export interface TradingReportData {
  generated_at: string
  period_from: string | null
  period_to: string | null
  metrics: ReportMetrics
  equity_curve: EquityPoint[]
  by_symbol: SymbolBreakdown[]
}

export interface ReportTrade {
  id: number
  symbol_code: string
  side: string | number
  qty: Decimal
  open_price: Decimal
  close_price: Decimal | null
  realized_pnl: Decimal
  commission: Decimal
  swap: Decimal
  opened_at: string
  closed_at: string | null
}

export interface ReportFilters {
  period: DateRangeValue | null
  symbol_id: number | null
}

/** What "report:open" carries; each date a calendar date, a date text or a date value. */
export interface ReportOpenRequest {
  symbol_id?: number | null
  from_date?: CalendarDate | string | Date | null
  to_date?: CalendarDate | string | Date | null
}

export type MetricTone = 'pos' | 'neg' | ''
