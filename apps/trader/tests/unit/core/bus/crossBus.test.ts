// @vitest-environment node
/// <reference types="node" />
import { afterEach, describe, expect, it, vi } from 'vitest'
import { createCrossBus, type CrossBus } from '@/core/bus/crossBus'

// The bus is generic over its events; these cases use a small map of their own.
interface TestEvents {
  'position:closed': { positionId?: number; nested?: { x: number } }
  'account:connect': undefined
  'chart:selected': { chartId: number }
  x: number | undefined
  a: undefined
  b: undefined
}

// Two windows of a plain browser: two buses on the same broadcast channel.
const BRIDGED = ['position:closed', 'account:connect'] as const
const open: CrossBus<TestEvents>[] = []
function windowBus() {
  const bus = createCrossBus<TestEvents>(BRIDGED)
  open.push(bus)
  return bus
}
const settle = () => new Promise((r) => setTimeout(r, 30))

afterEach(() => {
  open.splice(0).forEach((b) => b.destroy())
})

describe('cross-window bus over the broadcast channel', () => {
  it('delivers a bridged event once to the sender and once to each other window', async () => {
    const a = windowBus()
    const b = windowBus()
    const c = windowBus()
    const seen: string[] = []
    a.on('position:closed', (p) => seen.push(`a:${p.positionId}`))
    b.on('position:closed', (p) => seen.push(`b:${p.positionId}`))
    c.on('position:closed', (p) => seen.push(`c:${p.positionId}`))
    a.emit('position:closed', { positionId: 9 })
    expect(seen).toEqual(['a:9'])
    await settle()
    expect(seen.sort()).toEqual(['a:9', 'b:9', 'c:9'])
  })

  it('keeps other names inside the window', async () => {
    const a = windowBus()
    const b = windowBus()
    const got = vi.fn()
    b.on('chart:selected', got)
    a.emit('chart:selected', { chartId: 1 })
    await settle()
    expect(got).not.toHaveBeenCalled()
  })

  it('does not relay again what a handler emits while a relayed event is delivered', async () => {
    const a = windowBus()
    const b = windowBus()
    const inA = vi.fn()
    const inB = vi.fn()
    a.on('account:connect', inA)
    b.on('position:closed', () => b.emit('account:connect'))
    b.on('account:connect', inB)
    a.emit('position:closed', { positionId: 1 })
    await settle()
    expect(inB).toHaveBeenCalledTimes(1)
    expect(inA).not.toHaveBeenCalled()
    // Once the relayed delivery is over, b relays normally again.
    b.emit('account:connect')
    await settle()
    expect(inA).toHaveBeenCalledTimes(1)
  })

  it('clears the relay flag when a handler fails during a relayed delivery', async () => {
    const a = windowBus()
    const b = windowBus()
    const inA = vi.fn()
    a.on('account:connect', inA)
    const errors: unknown[] = []
    process.on('uncaughtException', (e) => errors.push(e))
    b.on('position:closed', () => {
      throw new Error('boom')
    })
    a.emit('position:closed', {})
    await settle()
    process.removeAllListeners('uncaughtException')
    b.emit('account:connect')
    await settle()
    expect(inA).toHaveBeenCalledTimes(1)
  })

  it('sends a plain copy and nothing after destroy', async () => {
    const a = windowBus()
    const b = windowBus()
    const got = vi.fn()
    b.on('position:closed', got)
    const payload = { positionId: 3, nested: { x: 1 } }
    a.emit('position:closed', payload)
    await settle()
    expect(got).toHaveBeenCalledWith(payload)
    expect(got.mock.calls[0][0]).not.toBe(payload)
    b.destroy()
    a.emit('position:closed', payload)
    await settle()
    expect(got).toHaveBeenCalledTimes(1)
  })
})

describe('local handlers', () => {
  it('on/off/once-per-add rules', () => {
    const bus = windowBus()
    const h = vi.fn()
    const other = vi.fn()
    bus.off('x', other) // never added: nothing changes
    bus.on('x', h)
    bus.on('x', h)
    bus.emit('x', 1)
    expect(h).toHaveBeenCalledTimes(2)
    bus.off('x', h)
    bus.emit('x', 2)
    expect(h).toHaveBeenCalledTimes(3)
    bus.on('x', other)
    bus.off('x')
    bus.emit('x', 3)
    expect(h).toHaveBeenCalledTimes(3)
    expect(other).not.toHaveBeenCalled()
  })

  it('does not call a handler added during the delivery of the same event', () => {
    const bus = windowBus()
    const late = vi.fn()
    bus.on('x', () => bus.on('x', late))
    bus.emit('x')
    expect(late).not.toHaveBeenCalled()
    bus.emit('x')
    expect(late).toHaveBeenCalledTimes(1)
  })

  it('busOnMany and busOffMany add and remove one handler per name', () => {
    const bus = windowBus()
    const h = vi.fn()
    bus.busOnMany(['a', 'b'], h)
    bus.emit('a')
    bus.emit('b')
    bus.busOffMany(['a', 'b'], h)
    bus.emit('a')
    expect(h).toHaveBeenCalledTimes(2)
  })

  it('onEach and offEach add and remove each handler under its own name', () => {
    const bus = windowBus()
    const seen: string[] = []
    const handlers = { a: () => seen.push('a'), x: (n: number | undefined) => seen.push(`x${n}`) }
    bus.onEach(handlers)
    bus.emit('a')
    bus.emit('x', 1)
    bus.emit('b')
    bus.offEach(handlers)
    bus.emit('a')
    bus.emit('x', 2)
    expect(seen).toEqual(['a', 'x1'])
  })
})
