import { log } from '@/core'
export interface SpreadConfig {
  spread_real_raw?: number
  spread_real_points?: number
  spread_balance?: number
}

export interface EffectivePrices {
  bidLP: number
  askLP: number
  bidEffective: number
  askEffective: number
  spreadRaw: number
  spreadPoints: number
  spreadBalance: number
  executionSpread: number
}

const JPY = /JPY/i
const isJpy = (code: string) => JPY.test(code)

/** Price arithmetic of account spreads; stateless. */
export const SpreadCalculator = Object.freeze({
  getPipValue(code: string): number {
    return isJpy(code) ? 0.01 : 0.0001
  },

  calculateEffectivePrices(input: { bidLP: number; askLP: number; spreadConfig?: SpreadConfig | null; pipValue?: number }): EffectivePrices {
    const { bidLP, askLP, spreadConfig } = input
    if (!spreadConfig) {
      return {
        bidLP, askLP, bidEffective: bidLP, askEffective: askLP,
        spreadRaw: 0, spreadPoints: 0, spreadBalance: 0.5, executionSpread: askLP - bidLP,
      }
    }
    const raw = Number(spreadConfig.spread_real_raw ?? 0)
    const balance = Math.min(1, Math.max(0, Number(spreadConfig.spread_balance ?? 0.5)))
    const bidEffective = bidLP - raw * balance
    const askEffective = askLP + raw * (1 - balance)
    return {
      bidLP, askLP, bidEffective, askEffective,
      spreadRaw: raw,
      spreadPoints: Number(spreadConfig.spread_real_points ?? 0),
      spreadBalance: balance,
      executionSpread: askEffective - bidEffective,
    }
  },

  rawToPoints(raw: number, pip = 0.0001): number {
    return raw / pip
  },

  pointsToRaw(points: number, pip = 0.0001): number {
    return points * pip
  },

  formatPrice(price: number, code: string): string {
    return price.toFixed(isJpy(code) ? 3 : 5)
  },

  calculateTradingCost(spreadRaw: number, lots: number, contractSize = 100000): number {
    return spreadRaw * lots * contractSize
  },

  getBalanceDescription(balance: number): string {
    if (balance === 0.5) return '50% BID / 50% ASK'
    return `${Math.round(balance * 100)}% BID / ${Math.round((1 - balance) * 100)}% ASK`
  },

  validatePrices(bid: number, ask: number): boolean {
    if (!(bid > 0) || !(ask > 0)) {
      log.warn('⚠️ [SpreadCalculator] Precios LP inválidos:', { bidLP: bid, askLP: ask })
      return false
    }
    if (bid >= ask) {
      log.warn('⚠️ [SpreadCalculator] BID >= ASK:', { bidLP: bid, askLP: ask })
      return false
    }
    return true
  },
})
