import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createCoalescer } from '@/trading/market/coalescer'

describe('coalescer', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => {
    vi.runOnlyPendingTimers()
    vi.useRealTimers()
  })

  it('publishes the newest value of every key, of every coalescer, on one beat', () => {
    const seen: string[] = []
    const ticks = createCoalescer<string, number>(100, (k, v) => seen.push(`tick ${k}=${v}`))
    const candles = createCoalescer<string, number>(100, (k, v) => seen.push(`candle ${k}=${v}`))
    ticks.offer('EURUSD', 1)
    vi.advanceTimersByTime(60)
    ticks.offer('EURUSD', 2)
    ticks.offer('GBPUSD', 3)
    candles.offer('EURUSD:M1', 4)
    vi.advanceTimersByTime(39)
    expect(seen).toEqual([])
    vi.advanceTimersByTime(1)
    expect(seen).toEqual(['tick EURUSD=2', 'tick GBPUSD=3', 'candle EURUSD:M1=4'])
    expect(vi.getTimerCount()).toBe(0)
    ticks.offer('EURUSD', 5)
    vi.advanceTimersByTime(100)
    expect(seen.at(-1)).toBe('tick EURUSD=5')
  })

  it('forgets cancelled and cleared keys, and keeps publishing past a failing listener', () => {
    const seen: string[] = []
    const c = createCoalescer<string, number>(100, (k) => {
      if (k === 'bad') throw new Error('listener failed')
      seen.push(k)
    })
    c.offer('a', 1)
    c.offer('b', 1)
    c.cancel('a')
    vi.advanceTimersByTime(100)
    expect(seen).toEqual(['b'])
    c.offer('a', 1)
    c.clear()
    vi.advanceTimersByTime(100)
    expect(seen).toEqual(['b'])
    c.offer('bad', 1)
    c.offer('c', 1)
    vi.advanceTimersByTime(100)
    expect(seen).toEqual(['b', 'c'])
    expect(() => vi.runOnlyPendingTimers()).toThrow('listener failed')
  })

  it('takes offers made while publishing on the next beat', () => {
    const seen: number[] = []
    const c = createCoalescer<string, number>(100, (k, v) => {
      seen.push(v)
      if (v < 3) c.offer(k, v + 1)
    })
    c.offer('a', 1)
    vi.advanceTimersByTime(100)
    expect(seen).toEqual([1])
    vi.advanceTimersByTime(200)
    expect(seen).toEqual([1, 2, 3])
  })
})
