import { afterEach, describe, expect, it } from 'vitest'
import { currentWindowLabel, emit, HostError, invoke, isInHost, listen, openDownloadFolder, osInfo, watchHostDownload, writeSaveFile } from '@/host'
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

describe('downloads in the host', () => {
  // A page API whose host answers each download as `answer` says.
  function hostSaving(answer: (name: string) => { event: string; payload: unknown } | null) {
    const handlers = new Map<string, (e: { event: string; payload: unknown }) => void>()
    const invoked: string[] = []
    window.__TRADER__ = {
      invoke: (cmd: string) => {
        invoked.push(cmd)
        return Promise.resolve(null)
      },
      event: { listen: (name: string, h: (e: { event: string; payload: unknown }) => void) => (handlers.set(name, h), Promise.resolve(() => {})) },
      window: { label: 'main' },
    } as unknown as PageApi
    const start = (name: string) => () => {
      const a = answer(name)
      if (a) setTimeout(() => handlers.get(a.event)?.({ event: a.event, payload: a.payload }), 0)
    }
    return { start, invoked }
  }

  it('answers where each download went by its name, rejects a failed one and gives up on a silent one', async () => {
    const { start, invoked } = hostSaving((name) =>
      name === 'broken.csv'
        ? { event: 'download:failed', payload: { name, error: 'disk full' } }
        : name === 'quiet.csv'
          ? null
          : { event: 'download:saved', payload: { name, path: `/home/u/Downloads/${name}`, folder: '/home/u/Downloads' } },
    )
    let started = 0
    const counted = (f: () => void) => () => (started++, f())
    const [a, b] = await Promise.all([
      watchHostDownload('a.csv', counted(start('a.csv'))),
      watchHostDownload('b.html', counted(start('b.html'))),
    ])
    expect(started).toBe(2)
    expect([a, b]).toEqual([
      { name: 'a.csv', path: '/home/u/Downloads/a.csv', folder: '/home/u/Downloads' },
      { name: 'b.html', path: '/home/u/Downloads/b.html', folder: '/home/u/Downloads' },
    ])
    await expect(watchHostDownload('broken.csv', start('broken.csv'))).rejects.toThrow('disk full')
    expect(await watchHostDownload('quiet.csv', start('quiet.csv'), 20)).toBeNull()
    await openDownloadFolder()
    expect(invoked.filter((c) => c === 'open_download_folder')).toHaveLength(1)
  })

  it('outside the host only starts the download', async () => {
    let started = false
    expect(await watchHostDownload('x.csv', () => (started = true))).toBeNull()
    expect(started).toBe(true)
  })
})
