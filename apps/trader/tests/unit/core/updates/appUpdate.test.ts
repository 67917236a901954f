import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import type { DownloadEvent, PageApi, UpdateRecord } from '@/host/api'
import { useAppUpdate } from '@/core/updates'
import { startPeer, type Answer, type Seen } from '../support/httpPeer'

const cfg = vi.hoisted(() => ({ account: 'http://127.0.0.1:1' }))
vi.mock('@/core/config', () => ({
  get ACCOUNT_SERVER_URL() {
    return cfg.account
  },
  IP_ECHO_URL: 'http://127.0.0.1:1/ip',
  LOOPBACK_DEV_HOST: 'localhost:8080',
}))

const APP_KEY = 'slzhzdc-xkxxku-nzvi'
const UPDATE: UpdateRecord = { rid: 1, version: '1.5.3', date: '2026-01-02T00:00:00Z', currentVersion: '1.5.2', body: 'Fixes' }

let peer: Awaited<ReturnType<typeof startPeer>>
let answer: (req: Seen) => Answer

beforeAll(async () => {
  peer = await startPeer((req) => answer(req))
  cfg.account = peer.origin
})
afterAll(() => peer.close())

interface FakeHost {
  platform: string
  offered: UpdateRecord | null
  install: (update: UpdateRecord, onEvent?: (e: DownloadEvent) => void) => Promise<null>
  restarts: number
}

function installHost(over: Partial<FakeHost> = {}): FakeHost {
  const host: FakeHost = { platform: 'linux', offered: UPDATE, install: async () => null, restarts: 0, ...over }
  window.__TRADER__ = {
    invoke: async (cmd: string) => {
      if (cmd === 'plugin:app|version') return '1.5.2'
      if (cmd === 'plugin:process|restart') {
        host.restarts++
        return null
      }
      throw `Command ${cmd} not found`
    },
    os: { platform: host.platform },
    updater: {
      check: async () => host.offered,
      downloadAndInstall: (u: UpdateRecord, onEvent?: (e: DownloadEvent) => void) => host.install(u, onEvent),
    },
  } as unknown as PageApi
  return host
}

beforeEach(() => {
  delete window.__TRADER__
  localStorage.clear()
  peer.seen.length = 0
  answer = () => ({ body: { status: 'OK', current_version: '1.5.2', client_version: '1.5.2', min_supported_version: '1.0.0' } })
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

describe('checkForUpdates', () => {
  it('asks the account server with the key, platform and version and maps its answer to a state', async () => {
    installHost()
    const cases: Array<[string, string]> = [
      ['OK', 'idle'],
      ['OPTIONAL_UPDATE', 'available'],
      ['FORCED_UPDATE', 'forced'],
      ['BLOCKED', 'blocked'],
      ['SOMETHING_NEW', 'idle'],
    ]
    for (const [status, state] of cases) {
      answer = () => ({ body: { status, current_version: '1.5.3', client_version: '1.5.2', min_supported_version: '1.0.0' } })
      const u = useAppUpdate(APP_KEY)
      await u.checkForUpdates()
      expect(u.uiState.value, status).toBe(state)
      expect(u.versionInfo.value?.status).toBe(status)
      expect(u.errorMessage.value).toBeNull()
    }
    expect(console.warn).toHaveBeenCalledWith('[useAppUpdate] Unknown status:', 'SOMETHING_NEW')
    const url = new URL(peer.seen[0].url, peer.origin)
    expect(url.pathname).toBe('/api/version/check')
    expect(Object.fromEntries(url.searchParams)).toEqual({ app_key: APP_KEY, platform: 'linux', version: '1.5.2' })
  })

  it('sends windows, macos and linux as they are and any other platform as windows', async () => {
    for (const [reported, sent] of [['windows', 'windows'], ['macos', 'macos'], ['linux', 'linux'], ['freebsd', 'windows']]) {
      installHost({ platform: reported })
      peer.seen.length = 0
      await useAppUpdate(APP_KEY).checkForUpdates()
      expect(new URL(peer.seen[0].url, peer.origin).searchParams.get('platform'), reported).toBe(sent)
    }
    expect(console.warn).toHaveBeenCalledWith("Plataforma no reconocida: freebsd, usando 'windows' por defecto")
  })

  it('ends in "error" with the failure when the server fails, answers no JSON or the host is absent', async () => {
    const cases: Array<{ name: string; host: boolean; answer: Answer | 'text'; message: RegExp }> = [
      { name: 'server error', host: true, answer: { status: 500 }, message: /^Failed to check version: HTTP 500: Internal Server Error$/ },
      { name: 'not JSON', host: true, answer: 'text', message: /^Failed to check version: / },
      { name: 'outside the host', host: false, answer: { body: {} }, message: /outside the desktop host/ },
    ]
    for (const c of cases) {
      delete window.__TRADER__
      if (c.host) installHost()
      answer = () => (c.answer === 'text' ? { body: undefined } : c.answer)
      const u = useAppUpdate(APP_KEY)
      await u.checkForUpdates()
      expect(u.uiState.value, c.name).toBe('error')
      expect(u.errorMessage.value, c.name).toMatch(c.message)
    }
  })
})

describe('performUpdate', () => {
  it('follows the download: 5 per chunk up to 95, 100 when finished, then stores the keys and restarts', async () => {
    const seen: number[] = []
    let u!: ReturnType<typeof useAppUpdate>
    const host = installHost({
      install: async (update, onEvent) => {
        expect(update).toEqual(UPDATE)
        expect(u.uiState.value).toBe('updating')
        onEvent?.({ event: 'Started', data: { contentLength: 2048 } })
        seen.push(u.downloadProgress.value)
        for (let i = 0; i < 20; i++) {
          onEvent?.({ event: 'Progress', data: { chunkLength: 100 } })
          seen.push(u.downloadProgress.value)
        }
        expect(localStorage.getItem('app_update_pending')).toBeNull()
        onEvent?.({ event: 'Finished' })
        seen.push(u.downloadProgress.value)
        return null
      },
    })
    u = useAppUpdate(APP_KEY)
    await u.performUpdate()
    expect(seen).toEqual([0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 95, 100])
    expect(localStorage.getItem('app_update_pending')).toBe('true')
    expect(localStorage.getItem('app_update_version')).toBe('1.5.3')
    expect(host.restarts).toBe(1)
  })

  it('fails into "error" without keys or restart when the install fails', async () => {
    const host = installHost({ install: () => Promise.reject("the update's signature is not valid: the signature does not match the data") })
    const u = useAppUpdate(APP_KEY)
    await u.performUpdate()
    expect(u.uiState.value).toBe('error')
    expect(u.errorMessage.value).toBe("the update's signature is not valid: the signature does not match the data")
    expect(localStorage.getItem('app_update_pending')).toBeNull()
    expect(localStorage.getItem('app_update_version')).toBeNull()
    expect(host.restarts).toBe(0)
  })

  it('goes back to "idle" when the updater offers nothing, even after a forced answer', async () => {
    installHost({ offered: null })
    answer = () => ({ body: { status: 'FORCED_UPDATE', current_version: '1.6.0', client_version: '1.5.2', min_supported_version: '1.0.0' } })
    const u = useAppUpdate(APP_KEY)
    await u.checkForUpdates()
    expect(u.uiState.value).toBe('forced')
    await u.performUpdate()
    expect(u.uiState.value).toBe('idle')
  })
})

describe('dismissUpdate and clearError', () => {
  it('leave every state but their own alone', async () => {
    installHost()
    const u = useAppUpdate(APP_KEY)
    for (const state of ['idle', 'checking', 'available', 'forced', 'blocked', 'updating', 'error'] as const) {
      u.uiState.value = state
      u.dismissUpdate()
      expect(u.uiState.value, `dismiss in ${state}`).toBe(state === 'available' ? 'idle' : state)
      u.uiState.value = state
      u.errorMessage.value = 'x'
      u.clearError()
      expect(u.uiState.value, `clear in ${state}`).toBe(state === 'error' ? 'idle' : state)
      expect(u.errorMessage.value).toBeNull()
    }
  })
})

describe('checkUpdateSuccess', () => {
  it('reports a pending "true" once and removes both keys; anything else is left as it is', () => {
    const cases: Array<{ pending?: string; version?: string; result: object; left: Array<string | null> }> = [
      { pending: 'true', version: '1.5.3', result: { wasUpdated: true, version: '1.5.3' }, left: [null, null] },
      { pending: 'true', result: { wasUpdated: true, version: null }, left: [null, null] },
      { pending: 'false', version: '1.5.3', result: { wasUpdated: false }, left: ['false', '1.5.3'] },
      { version: '1.5.3', result: { wasUpdated: false }, left: [null, '1.5.3'] },
    ]
    for (const c of cases) {
      localStorage.clear()
      if (c.pending !== undefined) localStorage.setItem('app_update_pending', c.pending)
      if (c.version !== undefined) localStorage.setItem('app_update_version', c.version)
      const u = useAppUpdate(APP_KEY)
      expect(u.checkUpdateSuccess()).toEqual(c.result)
      expect([localStorage.getItem('app_update_pending'), localStorage.getItem('app_update_version')]).toEqual(c.left)
      expect(u.checkUpdateSuccess()).toEqual({ wasUpdated: false })
    }
  })
})
