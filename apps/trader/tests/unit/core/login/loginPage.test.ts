import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createApp } from 'vue'
import { toast, toastList } from '@/kit'
import LoginPage from '@/core/login/LoginPage.vue'
import { bus } from '@/core/bus'
import { AlertsToast } from '@/core/services/toasts'
import { setApiClient } from '@/core/api/request'
import { createBrokerHttpClient } from '@/core/api/brokerClient'
import { useAuthStore } from '@/core/stores/auth'
import { useBrokerStore, type BrokerInfo } from '@/core/stores/broker'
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
let broker: BrokerInfo

beforeAll(async () => {
  createApp({}).use(AlertsToast)
  peer = await startPeer((req) => answer(req))
  cfg.ip = `${peer.origin}/ip`
  broker = { uuid: 'b-1', name: 'Demo Broker', logo: '', slogan: '', server: peer.origin, tags: [] }
})
afterAll(() => peer.close())
beforeEach(() => {
  setActivePinia(createPinia())
  setApiClient(
    createBrokerHttpClient({
      getBrokerServer: () => useBrokerStore().selectedBroker?.server,
      getAuthToken: () => useAuthStore().token,
    }),
  )
  peer.seen.length = 0
  toast.clear()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  answer = (req) =>
    req.url.startsWith('/ip')
      ? { body: { ip: '198.51.100.7' } }
      : { body: { data: { account: { id: 9, number: 1234, first_name: 'Eva', last_name: 'Luna' }, token: 'tok-9', roles: [], permissions: [] } } }
})

async function mountPage() {
  const w = mount(LoginPage, { attachTo: document.body })
  // The page asks the address service at mount; let that answer arrive.
  await vi.waitFor(() => expect(peer.seen.some((r) => r.url.startsWith('/ip'))).toBe(true), { timeout: 10_000 })
  await flushPromises()
  return w
}

// Real requests need the event loop, not just the microtask queue.
const settled = (check: () => void) => vi.waitFor(check, { timeout: 2000, interval: 5 })

async function fill(w: Awaited<ReturnType<typeof mountPage>>, login: string, password: string) {
  await w.find('input[name="login"]').setValue(login)
  await w.find('input[name="password"]').setValue(password)
}

describe('LoginForm on the login page', () => {
  it('shows the broker search until a broker is chosen', async () => {
    const w = await mountPage()
    expect(w.text()).toContain('Find your broker to get started')
    expect(w.find('[data-testid="broker-search"]').exists()).toBe(true)
    w.unmount()
  })

  it('signs in once and announces it once to every window', async () => {
    useBrokerStore().setBroker(broker)
    const connects = vi.fn()
    bus.on('account:connect', connects)
    const w = await mountPage()
    await fill(w, '0001234', 'secret-9')
    await w.find('form').trigger('submit')
    await settled(() => expect(useAuthStore().isAuthed).toBe(true))
    const login = peer.seen.find((r) => r.url === '/app/auth/login')!
    expect(login.body).toMatchObject({ login: '1234', meta: { ip: '198.51.100.7', application: 'trader' }, server: peer.origin })
    expect(useAuthStore().isAuthed).toBe(true)
    expect(connects).toHaveBeenCalledTimes(1)
    bus.off('account:connect', connects)
    w.unmount()
  })

  it.each([
    ['a login that is not a positive whole number', '-3', 'secret-9', 'Login must be a positive number'],
    ['a short password', '12', '12345', 'Password must have at least 6 characters'],
  ])('refuses %s under the field without sending', async (_n, login, password, message) => {
    useBrokerStore().setBroker(broker)
    const w = await mountPage()
    await fill(w, login, password)
    await w.find('form').trigger('submit')
    await flushPromises()
    expect(w.text()).toContain(message)
    expect(peer.seen.filter((r) => r.url.startsWith('/app'))).toHaveLength(0)
    w.unmount()
  })

  it('keeps the submit button disabled while a field is empty', async () => {
    useBrokerStore().setBroker(broker)
    const w = await mountPage()
    const button = () => w.find('button[type="submit"]').element as HTMLButtonElement
    expect(button().disabled).toBe(true)
    await fill(w, '12', '   ')
    expect(button().disabled).toBe(true)
    await fill(w, '12', 'secret-9')
    expect(button().disabled).toBe(false)
    w.unmount()
  })

  it('shows a 422 answer as the validation toast for 6 s', async () => {
    useBrokerStore().setBroker(broker)
    answer = (req) =>
      req.url.startsWith('/ip')
        ? { body: { ip: '198.51.100.7' } }
        : { status: 422, body: { message: 'Invalid', errors: [{ field: 'login', message: 'unknown account' }] } }
    const w = await mountPage()
    await fill(w, '55', 'secret-9')
    await w.find('form').trigger('submit')
    await settled(() => expect(toastList.value).toHaveLength(1))
    expect(toastList.value.map(({ title, description, variant, timeout }) => ({ title, description, variant, timeout }))).toEqual([
      { title: 'Validation errors', description: 'login: unknown account', variant: 'danger', timeout: 6000 },
    ])
    expect(useAuthStore().isAuthed).toBe(false)
    w.unmount()
  })
})

describe('quick connect', () => {
  it('selects the saved account, signs in to its server and reports success', async () => {
    const saved = { ...broker, login: '1234', password: 'secret-9', token: 'old', first_name: '', last_name: '' }
    useBrokerStore().activeBrokers = [saved]
    useBrokerStore().setBroker({ ...broker, uuid: 'elsewhere', server: 'http://127.0.0.1:1' })
    const connects = vi.fn()
    bus.on('account:connect', connects)
    const w = await mountPage()
    await w.find('[data-testid="saved-account-card"]').trigger('click')
    await settled(() => expect(connects).toHaveBeenCalled())
    const login = peer.seen.find((r) => r.url === '/app/auth/login')!
    expect(login.body).toMatchObject({ login: '1234', password: 'secret-9', server: peer.origin })
    expect(useBrokerStore().selectedBroker?.uuid).toBe('b-1')
    expect(connects).toHaveBeenCalledTimes(1)
    expect(toastList.value[0]).toMatchObject({ title: 'Connected to Demo Broker', variant: 'success' })
    expect(useBrokerStore().activeBrokers).toHaveLength(1)
    expect(useBrokerStore().activeBrokers[0].token).toBe('tok-9')
    bus.off('account:connect', connects)
    w.unmount()
  })
})
