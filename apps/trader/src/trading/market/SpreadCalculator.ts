import { log } from '@/core'

const JPY = /JPY/i
const isJpy = (code: string) => JPY.test(code)

/** Price arithmetic of account spreads; stateless. */
export const SpreadCalculator = Object.freeze({
  getPipValue(code: string): number {
    return isJpy(code) ? 0.01 : 0.0001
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
