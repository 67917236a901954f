import { afterEach, describe, expect, it } from 'vitest'
import { currentWindowLabel, emit, HostError, invoke, isInHost, listen, osInfo, writeSaveFile } from '@/host'
import type { PageApi } from '@/host/api'

afterEach(() => {
  delete window.__TRADER__
})

describe('outside the host', () => {
  it('rejects commands with a clear error and makes events do nothing', async () => {
    expect(isInHost()).toBe(false)
    await expect(invoke('get_device_info')).rejects.toThrow(/Not running in the desktop host: "get_device_info"/)
    await expect(writeSaveFile('/tmp/x', 'a')).rejects.toBeInstanceOf(HostError)
    const off = await listen('menu:webrequest-whitelist', () => {})
    expect(typeof off).toBe('function')
    await expect(emit('bus:event', { a: 1 })).resolves.toBeUndefined()
    expect(currentWindowLabel()).toBeNull()
    expect(osInfo()).toBeNull()
  })
})

describe('inside the host', () => {
  it('turns the host error text into a HostError with that message', async () => {
    window.__TRADER__ = {
      invoke: (cmd: string) => Promise.reject(`Command ${cmd} not allowed by ACL`),
      window: { label: 'window_t1' },
    } as unknown as PageApi
    const err = await invoke('plugin:window|set_title').catch((e: unknown) => e)
    expect(err).toBeInstanceOf(HostError)
    expect((err as HostError).message).toBe('Command plugin:window|set_title not allowed by ACL')
    expect((err as HostError).command).toBe('plugin:window|set_title')
    expect(currentWindowLabel()).toBe('window_t1')
  })
})
