/** The `data` of a push on "tick:<symbolCode>". */
export interface TickMessage {
  symbol?: string
  bid?: number
  ask?: number
  mid?: number
  p?: number
  spread?: number
  spreadBalance?: number
  v?: number
  ts?: number
}

/** The market-data store's live record of one symbol. */
export interface MarketPrice {
  bidLP: number
  askLP: number
  bid: number
  ask: number
  spreadRaw: number
  spreadPoints: number
  spreadBalance: number
  executionSpread: number
  current: number
  previous: number
  change: number
  changePercent: number
  volume: number
  timestamp: number
}

/** A candle: pushed on "ohlc:" / "ohlc-final:" topics, and the normalised snapshot candle. */
export interface OhlcBar {
  ts: number
  o: number
  h: number
  l: number
  c: number
  v: number
  /** 1 for a closed candle. */
  ver?: number
}

/** A snapshot candle as the server writes it; upper-case first letters are accepted too. */
export interface RawCandle {
  timestamp?: number | string
  open?: number | string
  high?: number | string
  low?: number | string
  close?: number | string
  volume?: number | string
  Timestamp?: number | string
  Open?: number | string
  High?: number | string
  Low?: number | string
  Close?: number | string
  Volume?: number | string
}

export interface CandleSnapshot {
  data: RawCandle[]
  meta?: { oldest_timestamp?: number | string | null; has_more?: boolean }
}

/** One account spread; `spread_balance` arrives as a percent and is kept as a share (0..1). */
export interface AccountSpread {
  symbol: string
  spread_real_raw?: number
  spread_real_points?: number
  spread_balance?: number
  [field: string]: unknown
}

export interface TradeableSymbol {
  id: number
  code: string
  name: string
  displayName: string
  description: string
  digits: number
  volumeMin: number
  volumeMax: number
  tickSize: number
  contractSize: number
  pointValue: number
  isDefault: boolean
}
