// A bot's orders as trading-server order requests, and the account as the
// live trading store holds it.
import { apiRequest, useAuthStore } from '@/core'
import { OrderSide, OrderType, orderEntryRoutes, useLiveTrading, useSymbolsStore, type PlaceOrderRequest, type TradeableSymbol } from '@/trading'
import { positionRoutes } from '@/trading/positions'
import type { OrderRequest, Position } from '../sdk'
import type { BotExecution } from '../host'
import { findSymbol } from './MarketFeedAdapter'

interface AccountView {
  openPositions: readonly { id: number | string; symbol_code: string; qty: unknown; side: number; avg_price: unknown }[]
  balance: number | undefined
  equity: number | undefined
}

export interface ExecutionDeps {
  accountId: () => number | null | undefined
  symbols: () => readonly TradeableSymbol[]
  request: <T>(req: Parameters<typeof apiRequest>[0]) => Promise<T>
  account: () => AccountView
}

const windowDeps = (): ExecutionDeps => ({
  accountId: () => useAuthStore().loggedUser?.id,
  symbols: () => useSymbolsStore().tradeableSymbols,
  request: (req) => apiRequest(req),
  account: () => {
    const live = useLiveTrading()
    const m = live.accountMetrics.value
    return { openPositions: live.openPositions.value, balance: m?.balance, equity: m?.equity }
  },
})

const random6 = () => Math.random().toString(36).slice(2, 8).padEnd(6, '0')
const num = (v: unknown) => {
  const n = Number(v)
  return Number.isFinite(n) ? n : 0
}

export function orderBody(accountId: number, symbolId: number, order: OrderRequest, clientOrderId: string): PlaceOrderRequest {
  const body: PlaceOrderRequest = {
    account_id: accountId,
    symbol_id: symbolId,
    side: order.side === 'sell' ? OrderSide.Sell : OrderSide.Buy,
    type: order.type === 'limit' ? OrderType.Limit : order.type === 'stop' ? OrderType.Stop : OrderType.Market,
    tif: 0,
    qty: String(order.volume),
    limit_price: null,
    stop_price: null,
    stop_loss: null,
    take_profit: null,
    client_order_id: clientOrderId,
  }
  const given = (v: unknown) => v !== undefined && v !== null
  if (given(order.price) && order.type === 'limit') body.limit_price = String(order.price)
  if (given(order.price) && order.type === 'stop') body.stop_price = String(order.price)
  if (given(order.sl)) body.stop_loss = String(order.sl)
  if (given(order.tp)) body.take_profit = String(order.tp)
  return body
}

export class ExecutionAdapter implements BotExecution {
  constructor(private readonly deps: ExecutionDeps = windowDeps()) {}

  async sendOrder(order: OrderRequest): Promise<{ orderId?: string; error?: string }> {
    try {
      const accountId = this.deps.accountId()
      if (accountId === null || accountId === undefined) return { error: 'No authenticated user' }
      const s = findSymbol(this.deps.symbols(), String(order?.symbol))
      if (!s) return { error: `Symbol not found: ${order?.symbol}` }
      const clientOrderId = `bot_${Date.now()}_${random6()}`
      const answer = await this.deps.request<{ order_id?: unknown; id?: unknown } | null>({
        method: orderEntryRoutes.trade.open,
        body: orderBody(accountId, s.id, order, clientOrderId),
      })
      return { orderId: String(answer?.order_id ?? answer?.id ?? clientOrderId) }
    } catch (e) {
      return { error: (e as Error)?.message || 'Order failed' }
    }
  }

  async cancelOrder(orderId: string): Promise<void> {
    await this.deps.request({ method: positionRoutes.orders.cancelPending, params: { id: Number(orderId) } })
  }

  getPositions(): Position[] {
    return this.deps.account().openPositions.map((p) => ({
      id: String(p.id),
      symbol: p.symbol_code,
      volume: num(p.qty),
      side: p.side === 0 ? 'buy' : 'sell',
      entryPrice: num(p.avg_price),
    }))
  }

  getBalance(): number {
    return this.deps.account().balance ?? 0
  }

  getEquity(): number {
    return this.deps.account().equity ?? 0
  }
}
