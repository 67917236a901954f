import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { BOTS_STORE_KEY, useBotsStore } from '@/bots'

beforeEach(() => {
  localStorage.clear()
  vi.useFakeTimers()
  setActivePinia(createPinia())
})
afterEach(() => vi.useRealTimers())

const summary = (id: string) => ({ id, name: id, version: '1', status: 'idle' as const, permissions: [], createdAt: 0, updatedAt: 0 })
const saved = () => JSON.parse(localStorage.getItem(BOTS_STORE_KEY) ?? 'null')

describe('bots store', () => {
  it('keeps the last 500 of a bot\'s logs once they pass 1000, and writes them a moment after the last change', () => {
    const s = useBotsStore()
    s.addBot(summary('a'))
    for (let i = 0; i < 1001; i++) s.appendLog('a', { timestamp: i, level: 'info', message: `l${i}` })
    expect(s.getBotLogs('a')).toHaveLength(500)
    expect(s.getBotLogs('a')[0].message).toBe('l501')
    expect(saved()).toBeNull()
    vi.advanceTimersByTime(1000)
    expect(saved().logs.a).toHaveLength(500)
  })

  it('comes back after a restart with every bot idle, its kill-switch mark, logs and chart binding kept', () => {
    const s = useBotsStore()
    s.addBot(summary('a'))
    s.setStatus('a', 'running')
    s.activateKillSwitch('a', 'why')
    s.appendLog('a', { timestamp: 1, level: 'warn', message: 'x' })
    s.bindBotToChart('a', 100)
    s.setRunConfig('a', { symbol: 'GBPUSD', timeframe: '5m' })
    expect(s.runningCount).toBe(1)
    window.dispatchEvent(new Event('pagehide'))

    setActivePinia(createPinia())
    const again = useBotsStore()
    expect(again.getBotStatus('a')).toBe('idle')
    expect(again.getBotById('a')?.status).toBe('idle')
    expect(again.runningCount).toBe(0)
    expect(again.isKillSwitchActive('a')).toBe(true)
    expect(again.getBotLogs('a')).toEqual([{ timestamp: 1, level: 'warn', message: 'x' }])
    expect(again.getChartForBot('a')).toBe(100)
    expect(again.getBotForChart(100)?.id).toBe('a')
    expect(again.runConfigs.a).toEqual({ symbol: 'GBPUSD', timeframe: '5m' })
    again.unbindBot('a')
    expect(again.getChartForBot('a')).toBeUndefined()
  })
})
