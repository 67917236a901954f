// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest'

// The host's event hub: delivers a global event to every listening window
// except the one that sent it. Each bus below stands for one window.
type Listener = { window: number; name: string; fn: (e: { payload: unknown }) => void }
const hub = vi.hoisted(() => ({ listeners: [] as Listener[], current: 0, failListen: false }))

vi.mock('@/host', () => ({
  isInHost: () => true,
  listen: async (name: string, fn: Listener['fn']) => {
    if (hub.failListen) throw new Error('listen refused')
    const l = { window: hub.current, name, fn }
    hub.listeners.push(l)
    return () => hub.listeners.splice(hub.listeners.indexOf(l), 1)
  },
  emit: async (name: string, payload: unknown) => {
    const from = hub.current
    const copy = JSON.parse(JSON.stringify(payload ?? null))
    for (const l of hub.listeners.slice()) if (l.name === name && l.window !== from) l.fn({ payload: copy })
  },
}))

const { createCrossBus } = await import('@/core/bus/crossBus')
const settle = () => new Promise((r) => setTimeout(r, 10))

function windowBus(n: number) {
  hub.current = n
  return createCrossBus(['menu:webrequest-whitelist', 'position:closed'])
}

beforeEach(() => {
  hub.listeners.length = 0
  hub.failListen = false
})

describe('cross-window bus inside the host', () => {
  it('wraps the payload as {data} on the global channel and unwraps it on arrival', async () => {
    const a = windowBus(1)
    const b = windowBus(2)
    await settle()
    const got = vi.fn()
    b.on('position:closed', got)
    hub.current = 1
    a.emit('position:closed', { positionId: 4 })
    await settle()
    expect(got).toHaveBeenCalledExactlyOnceWith({ positionId: 4 })
  })

  it('reads a menu event with a null payload safely', async () => {
    const b = windowBus(2)
    await settle()
    const opened = vi.fn()
    b.on('menu:webrequest-whitelist', opened)
    const menu = hub.listeners.find((l) => l.name === 'menu:webrequest-whitelist' && l.window === 2)!
    expect(() => menu.fn({ payload: null })).not.toThrow()
    expect(() => (menu.fn as (e: unknown) => void)(null)).not.toThrow()
    expect(opened).toHaveBeenCalledTimes(2)
    expect(opened).toHaveBeenCalledWith(undefined)
  })

  it('falls back to the broadcast channel when subscribing fails', async () => {
    hub.failListen = true
    const a = windowBus(1)
    const b = windowBus(2)
    await settle()
    const got = vi.fn()
    b.on('position:closed', got)
    a.emit('position:closed', { positionId: 5 })
    await settle()
    expect(got).toHaveBeenCalledExactlyOnceWith({ positionId: 5 })
    a.destroy()
    b.destroy()
  })

  it('destroy ends the global subscriptions', async () => {
    const a = windowBus(1)
    await settle()
    expect(hub.listeners).toHaveLength(2)
    a.destroy()
    expect(hub.listeners).toHaveLength(0)
  })
})
