export const OrderType = { Market: 0, Limit: 1, Stop: 2, StopLimit: 3 } as const
export type OrderType = (typeof OrderType)[keyof typeof OrderType]

export const OrderSide = { Buy: 0, Sell: 1 } as const
export type OrderSide = (typeof OrderSide)[keyof typeof OrderSide]

/** Decimals travel as JSON text or numbers; the server reads both. */
export type Decimal = number | string

export interface PlaceOrderRequest {
  account_id: number
  symbol_id: number
  side: OrderSide
  type: OrderType
  tif: number
  qty: Decimal
  limit_price: Decimal | null
  stop_price: Decimal | null
  stop_loss: Decimal | null
  take_profit: Decimal | null
  comment?: string
  client_order_id?: string
}

export interface OrderTypeChoice {
  code: OrderType
  ticketLabel: string
  oneClickLabel: string
  oneClickTooltip: string
}

export const ORDER_TYPE_CHOICES: readonly OrderTypeChoice[] = [
  { code: OrderType.Market, ticketLabel: 'Market', oneClickLabel: 'MKT', oneClickTooltip: 'Market Order - Executes immediately at current market price' },
  { code: OrderType.Limit, ticketLabel: 'Limit', oneClickLabel: 'LMT', oneClickTooltip: 'Limit Order - Executes only at specified price or better' },
  { code: OrderType.Stop, ticketLabel: 'Stop', oneClickLabel: 'STP', oneClickTooltip: 'Stop Order - Triggers when price reaches stop level' },
  { code: OrderType.StopLimit, ticketLabel: 'Stop Limit', oneClickLabel: 'S/L', oneClickTooltip: 'Stop Limit - Triggers at stop price, executes at limit price' },
]

export const ONE_CLICK_VOLUME_PRESETS = [0.01, 0.1, 0.5, 1] as const

export const hasLimitPrice = (t: OrderType) => t === OrderType.Limit || t === OrderType.StopLimit
export const hasStopPrice = (t: OrderType) => t === OrderType.Stop || t === OrderType.StopLimit

/** "order-<epoch ms>-<up to 9 base-36 characters>". */
export function newClientOrderId(now: number = Date.now(), random: number = Math.random()): string {
  return `order-${now}-${random.toString(36).slice(2, 11)}`
}

/** "BUY" / "SELL" for market orders, else the type's label in the given style. */
export function sideLabels(type: OrderType, style: 'ticket' | 'oneClick'): { buy: string; sell: string } {
  if (type === OrderType.Market) return { buy: 'BUY', sell: 'SELL' }
  const choice = ORDER_TYPE_CHOICES.find((c) => c.code === type)!
  const label = style === 'ticket' ? choice.ticketLabel.toUpperCase() : choice.oneClickLabel
  return { buy: `BUY ${label}`, sell: `SELL ${label}` }
}

const fixed5 = (n: number) => n.toFixed(5)

/** Ticket placeholders from the mid price; "0.00" without a price. */
export function ticketPlaceholders(current: number | null | undefined) {
  if (!current) return { limit: '0.00', stop: '0.00', stopLoss: '0.00', takeProfit: '0.00' }
  return { limit: fixed5(current), stop: fixed5(current), stopLoss: fixed5(current * 0.998), takeProfit: fixed5(current * 1.002) }
}

/** One-click placeholders from the effective bid and ask. */
export function oneClickPlaceholders(bid: number | null | undefined, ask: number | null | undefined) {
  return {
    stopLoss: bid ? fixed5(bid * 0.998) : '0.00000',
    takeProfit: ask ? fixed5(ask * 1.002) : '0.00000',
  }
}

/** Clears the prices a new order type no longer has. */
export function clearPricesForType<T extends { limit_price: unknown; stop_price: unknown }>(form: T, type: OrderType, empty: T['limit_price']): void {
  if (!hasLimitPrice(type)) form.limit_price = empty
  if (!hasStopPrice(type)) form.stop_price = empty
}

export interface OneClickInput {
  accountId: number
  symbolId: number
  side: 'buy' | 'sell'
  orderType: OrderType
  volume: string | number
  limitPrice: string
  stopPrice: string
  stopLoss: number
  takeProfit: number
}

export function buildOneClickRequest(i: OneClickInput): PlaceOrderRequest {
  const req: PlaceOrderRequest = {
    account_id: i.accountId,
    symbol_id: i.symbolId,
    side: i.side === 'buy' ? OrderSide.Buy : OrderSide.Sell,
    type: i.orderType,
    tif: 0,
    qty: String(i.volume),
    limit_price: null,
    stop_price: null,
    stop_loss: i.stopLoss > 0 ? String(i.stopLoss) : null,
    take_profit: i.takeProfit > 0 ? String(i.takeProfit) : null,
    comment: `1-Click ${i.side === 'buy' ? 'BUY' : 'SELL'}`,
  }
  if (hasLimitPrice(i.orderType) && i.limitPrice !== '') req.limit_price = i.limitPrice
  if (hasStopPrice(i.orderType) && i.stopPrice !== '') req.stop_price = i.stopPrice
  return req
}

/** The ticket's first form: volume as text with 2 decimals, symbol 2 when none is remembered. */
export function initialTicketForm(accountId: number, lastVolume: number, lastSymbolId: number | null): PlaceOrderRequest {
  return {
    account_id: accountId,
    symbol_id: lastSymbolId ?? 2,
    side: OrderSide.Buy,
    type: OrderType.Market,
    tif: 0,
    qty: lastVolume.toFixed(2),
    limit_price: null,
    stop_price: null,
    stop_loss: null,
    take_profit: null,
  }
}
