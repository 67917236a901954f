// Switches kept in local storage, shared by every window: one kill switch per
// bot and the one live-trading flag for all bots. Each read goes to storage.

export const KILL_SWITCH_KEY = 'vavediv:bot-kill-switches'
export const LIVE_TRADING_KEY = 'vavediv:bots-trading-enabled'

export interface KillSwitchState {
  active: true
  reason: string
  activatedAt: number
}

function readSwitches(): Record<string, KillSwitchState> {
  try {
    const parsed = JSON.parse(localStorage.getItem(KILL_SWITCH_KEY) ?? '{}') as unknown
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)
      ? (parsed as Record<string, KillSwitchState>)
      : {}
  } catch {
    return {}
  }
}

function writeSwitches(all: Record<string, KillSwitchState>): void {
  localStorage.setItem(KILL_SWITCH_KEY, JSON.stringify(all))
}

export const KillSwitchStore = {
  isActive(botId: string): boolean {
    return readSwitches()[botId]?.active === true
  },
  activate(botId: string, reason: string): void {
    const all = readSwitches()
    all[botId] = { active: true, reason, activatedAt: Date.now() }
    writeSwitches(all)
  },
  clear(botId: string): void {
    const all = readSwitches()
    delete all[botId]
    writeSwitches(all)
  },
  getState(botId: string): KillSwitchState | undefined {
    return readSwitches()[botId]
  },
}

export const LiveTradingFlag = {
  isEnabled(): boolean {
    try {
      return localStorage.getItem(LIVE_TRADING_KEY) === 'true'
    } catch {
      return false
    }
  },
  setEnabled(enabled: boolean): void {
    try {
      localStorage.setItem(LIVE_TRADING_KEY, enabled ? 'true' : 'false')
    } catch {
      // Off stays off; a flag that cannot be written is simply not turned on.
    }
  },
}
