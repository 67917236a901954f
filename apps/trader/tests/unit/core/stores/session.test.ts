import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createApp, nextTick } from 'vue'
import { createAppPersistence } from '@/core/stores/persist'
import { loginNumberText, useAuthStore } from '@/core/stores/auth'
import { useBrokerStore, type BrokerInfo } from '@/core/stores/broker'
import { setApiClient } from '@/core/api/request'
import { createBrokerHttpClient } from '@/core/api/brokerClient'
import { installTestVault } from '../support/testVault'
import { startPeer, type Answer, type Seen } from '../support/httpPeer'

const cfg = vi.hoisted(() => ({ ip: 'http://127.0.0.1:1/ip' }))
vi.mock('@/core/config', () => ({
  get IP_ECHO_URL() {
    return cfg.ip
  },
  ACCOUNT_SERVER_URL: 'http://127.0.0.1:1',
  LOOPBACK_DEV_HOST: 'localhost:8080',
}))

let peer: Awaited<ReturnType<typeof startPeer>>
let answer: (req: Seen) => Answer

const ACCOUNT = { id: 41, number: 123, first_name: 'Ana', last_name: 'Ruiz', balance: 1000 }
const okLogin = (token = 'tok-abc'): Answer => ({
  body: { data: { account: ACCOUNT, token, roles: ['trader'], permissions: [{ action: 'read', object: 'orders' }], logged_with: 'password' } },
})

function freshWindow() {
  const pinia = createPinia()
  pinia.use(createAppPersistence())
  createApp({}).use(pinia)
  setActivePinia(pinia)
  setApiClient(
    createBrokerHttpClient({
      getBrokerServer: () => useBrokerStore().selectedBroker?.server,
      getAuthToken: () => useAuthStore().token,
    }),
  )
}

let broker: BrokerInfo

beforeAll(async () => {
  peer = await startPeer((req) => answer(req))
  broker = { uuid: 'b-1', name: 'Demo Broker', logo: '', slogan: '', server: peer.origin, tags: ['demo'] }
})
afterAll(() => peer.close())
beforeEach(() => {
  localStorage.clear()
  peer.seen.length = 0
  answer = () => okLogin()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  freshWindow()
})

describe('loginNumberText', () => {
  it.each([
    ['000123', '123'],
    [' 42 ', '42'],
    [123, '123'],
    [Number.MAX_SAFE_INTEGER, String(Number.MAX_SAFE_INTEGER)],
    ['9007199254740993', undefined],
    [9007199254740993, undefined],
    ['0', undefined],
    [0, undefined],
    [-5, undefined],
    ['-5', undefined],
    ['12.5', undefined],
    [12.5, undefined],
    ['1e3', undefined],
    ['0x1A', undefined],
    ['', undefined],
    [Number.NaN, undefined],
    [null, undefined],
  ])('%j -> %j', (input, want) => {
    expect(loginNumberText(input)).toBe(want)
  })
})

describe('saved accounts', () => {
  it('replaces the same broker and login in place and appends others', () => {
    const store = useBrokerStore()
    const other = { ...broker, uuid: 'b-2', name: 'Other' }
    store.addOrUpdateActiveBroker(broker, '100', 'pw-1', 't-1', 'Ana', 'Ruiz')
    store.addOrUpdateActiveBroker(broker, '200', 'pw-2', 't-2')
    store.addOrUpdateActiveBroker(broker, '100', 'pw-3', 't-3')
    store.addOrUpdateActiveBroker(other, '100', 'pw-4', 't-4')
    store.addOrUpdateActiveBroker(null, '1', 'x', 'y')
    expect(store.activeBrokers.map((a) => [a.uuid, a.login, a.password, a.token, a.first_name])).toEqual([
      ['b-1', '100', 'pw-3', 't-3', ''],
      ['b-1', '200', 'pw-2', 't-2', ''],
      ['b-2', '100', 'pw-4', 't-4', ''],
    ])
  })

  it('takes the names from the saved account it was made from when none are given', () => {
    const store = useBrokerStore()
    store.addOrUpdateActiveBroker({ ...broker, first_name: 'Old', last_name: 'Name' }, '1', 'p', 't')
    expect(store.activeBrokers[0]).toMatchObject({ first_name: 'Old', last_name: 'Name', name: 'Demo Broker' })
  })
})

describe('permissions', () => {
  it.each([
    ['read', 'orders', true],
    ['write', 'orders', false],
    ['orders', 'read', false],
  ])('can(%s, %s) = %s and hasPermission agrees with the arguments swapped', (action, object, want) => {
    const auth = useAuthStore()
    auth.permissions = [{ action: 'read', object: 'orders' }, { action: 'write', object: 'alerts' }]
    expect(auth.can(action, object)).toBe(want)
    expect(auth.hasPermission(object, action)).toBe(want)
  })

  it('refreshPermissions reads the account route and keeps old values on failure', async () => {
    const auth = useAuthStore()
    useBrokerStore().setBroker(broker)
    auth.loggedUser = { id: 41 }
    answer = () => ({ body: { data: { roles: ['admin'], permissions: [{ action: 'x', object: 'y' }] } } })
    await auth.refreshPermissions()
    expect(peer.seen[0].url).toBe('/app/accounts/41/permissions?id=41')
    expect(auth.roles).toEqual(['admin'])
    vi.spyOn(console, 'error').mockImplementation(() => {})
    answer = () => ({ status: 500, body: { message: 'down' } })
    await auth.refreshPermissions()
    expect(auth.roles).toEqual(['admin'])
  })
})

describe('login', () => {
  it('sends the digits text, the variant header and the application, then stores the session and the account', async () => {
    const auth = useAuthStore()
    useBrokerStore().setBroker(broker)
    await auth.login({ login: '000123', password: 'secret-1', server: broker.server, meta: { ip: '1.2.3.4' } })
    const req = peer.seen[0]
    expect(req).toMatchObject({ method: 'POST', url: '/app/auth/login' })
    expect(req.headers['x-app-variant']).toBe('trader')
    expect(req.body).toEqual({
      login: '123',
      password: 'secret-1',
      server: broker.server,
      meta: { ip: '1.2.3.4', application: 'trader' },
    })
    expect(auth.isAuthed).toBe(true)
    expect(auth.$state).toMatchObject({ token: 'tok-abc', roles: ['trader'], loggedWith: 'password', loading: false, error: null })
    expect(useBrokerStore().activeBrokers).toEqual([
      { ...broker, login: '123', password: 'secret-1', token: 'tok-abc', first_name: 'Ana', last_name: 'Ruiz' },
    ])
  })

  it('keeps the previous session when a login fails', async () => {
    const auth = useAuthStore()
    useBrokerStore().setBroker(broker)
    await auth.login({ login: 5, password: 'secret-1' })
    answer = () => ({ status: 401, body: { error: { message: 'Credenciales inválidas', code: 'INVALID_CREDENTIALS' } } })
    const err = await auth.login({ login: 6, password: 'wrong-pw' }).catch((e) => e)
    expect(err.message).toBe('Credenciales inválidas')
    expect(auth.error).toBe('Credenciales inválidas')
    expect(auth.token).toBe('tok-abc')
    expect(auth.loading).toBe(false)
  })

  it.each([
    ['no broker', null, 5, 'No broker selected for login.'],
    ['a login that is not a whole number', 'broker', '12a', 'Login must be a positive number'],
  ])('refuses %s without sending', async (_n, sel, login, message) => {
    const auth = useAuthStore()
    if (sel) useBrokerStore().setBroker(broker)
    await expect(auth.login({ login, password: 'secret-1' })).rejects.toThrow(message)
    expect(peer.seen).toHaveLength(0)
    expect(auth.error).toBe(message)
  })

  it('logout clears the session even when the server is unreachable, and keeps the broker', async () => {
    const auth = useAuthStore()
    const brokers = useBrokerStore()
    brokers.setBroker(broker)
    await auth.login({ login: 5, password: 'secret-1' })
    brokers.setBroker({ ...broker, server: 'http://127.0.0.1:1' })
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await auth.logout()
    await nextTick()
    expect(warn).toHaveBeenCalledWith('⚠️ Logout backend failed', expect.anything())
    expect(auth.isAuthed).toBe(false)
    expect(JSON.parse(localStorage.getItem('@trader/auth')!)).toEqual({
      loggedUser: null,
      token: '',
      roles: [],
      permissions: [],
      loggedWith: '',
    })
    expect(brokers.activeBrokers).toHaveLength(1)
  })

  it('logout sends the bearer of the session', async () => {
    const auth = useAuthStore()
    useBrokerStore().setBroker(broker)
    await auth.login({ login: 5, password: 'secret-1' })
    answer = () => ({ body: {} })
    await auth.logout()
    expect(peer.seen[1]).toMatchObject({ method: 'POST', url: '/app/auth/logout' })
    expect(peer.seen[1].headers.authorization).toBe('Bearer tok-abc')
  })
})

describe('public address', () => {
  afterEach(() => vi.useRealTimers())

  it('reads ip from the echo service', async () => {
    cfg.ip = `${peer.origin}/ip`
    answer = () => ({ body: { ip: '203.0.113.9' } })
    expect(await useAuthStore().getPublicIp()).toBe('203.0.113.9')
    expect(peer.seen[0].url).toBe('/ip?format=json')
  })

  it('gives up after 3 seconds with "unknown"', async () => {
    cfg.ip = `${peer.origin}/ip`
    answer = () => ({ body: { ip: 'late' }, delayMs: 60_000 })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    let result: string | undefined
    void useAuthStore().getPublicIp().then((ip) => (result = ip))
    await vi.advanceTimersByTimeAsync(2999)
    expect(result).toBeUndefined()
    await vi.advanceTimersByTimeAsync(1)
    await vi.waitFor(() => expect(result).toBe('unknown'), { timeout: 10_000 })
  })
})

describe('persisted secrets', () => {
  async function signIn() {
    useBrokerStore().setBroker(broker)
    await useAuthStore().login({ login: '77', password: 'pa55-word' })
    await nextTick()
  }
  const everything = () => Object.keys(localStorage).map((k) => localStorage.getItem(k)).join('\n')

  it('stores passwords and tokens sealed and opens them in the next window', async () => {
    const remove = installTestVault()
    try {
      useBrokerStore().setBroker({ ...broker, password: 'in-selected', token: 'tok-selected' })
      await signIn()
      expect(everything()).not.toMatch(/pa55-word|tok-abc|in-selected|tok-selected/)
      expect(JSON.parse(localStorage.getItem('@trader/auth')!).token).toMatch(/^pv1:/)
      freshWindow()
      const auth = useAuthStore()
      expect(auth.token).toBe('tok-abc')
      expect(auth.isAuthed).toBe(true)
      expect(useBrokerStore().activeBrokers[0]).toMatchObject({ password: 'pa55-word', token: 'tok-abc' })
    } finally {
      remove()
    }
  })

  it('does not open a sealed value moved to another field', async () => {
    const remove = installTestVault()
    try {
      await signIn()
      const saved = JSON.parse(localStorage.getItem('@trader/broker')!)
      saved.activeBrokers[0].token = saved.activeBrokers[0].password
      localStorage.setItem('@trader/broker', JSON.stringify(saved))
      freshWindow()
      expect(useBrokerStore().activeBrokers[0]).toMatchObject({ password: 'pa55-word', token: '' })
    } finally {
      remove()
    }
  })

  it('persists no secret at all without the vault', async () => {
    await signIn()
    expect(everything()).not.toMatch(/pa55-word|tok-abc/)
    expect(JSON.parse(localStorage.getItem('@trader/auth')!).loggedUser.id).toBe(41)
    freshWindow()
    expect(useAuthStore().token).toBe('')
    expect(useAuthStore().isAuthed).toBe(false)
    expect(useBrokerStore().activeBrokers[0]).toMatchObject({ login: '77', password: '', token: '' })
  })

  it('does not restore the transient loading and error flags', () => {
    localStorage.setItem('@trader/auth', JSON.stringify({ loading: true, error: 'old', loggedWith: 'x' }))
    localStorage.setItem('@trader/broker', JSON.stringify({ loading: true, error: 'old' }))
    freshWindow()
    expect(useAuthStore().$state).toMatchObject({ loading: false, error: '', loggedWith: 'x' })
    expect(useBrokerStore().$state).toMatchObject({ loading: false, error: '' })
  })
})
