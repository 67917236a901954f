import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createApp } from 'vue'
import { toast, toastList } from '@/kit'
import DemoForm from '@/core/accounts/DemoForm.vue'
import { defaultDemoRequest, validateDemoForm } from '@/core/accounts/demoForm'
import { AlertsToast } from '@/core/services/toasts'
import { setApiClient } from '@/core/api/request'
import { createBrokerHttpClient } from '@/core/api/brokerClient'
import { useBrokerStore } from '@/core/stores/broker'
import type { DemoAccountRequest } from '@/core/stores/account'
import { startPeer, type Answer, type Seen } from '../support/httpPeer'

let peer: Awaited<ReturnType<typeof startPeer>>
let answer: (req: Seen) => Answer

const GROUPS = [{ id: 5, name: 'Demo USD', sort_order: 1, parent_id: null, children: [], children_count: 0 }, { id: 6, name: 'Demo EUR' }]
let created = 0
const defaultAnswer = (req: Seen): Answer => {
  if (req.url.startsWith('/app/trading-groups/demos')) return { body: { data: GROUPS } }
  if (req.method === 'POST' && req.url.startsWith('/app/accounts?demo=true')) {
    created += 1
    const b = req.body as DemoAccountRequest
    return { status: 201, body: { data: { id: 100 + created, number: String(20000 + created), first_name: b.first_name, last_name: b.last_name, balance: b.balance, leverage: b.leverage } } }
  }
  return { status: 404, body: { message: 'no' } }
}

beforeAll(async () => {
  createApp({}).use(AlertsToast)
  peer = await startPeer((req) => answer(req))
})
afterAll(() => peer.close())
beforeEach(() => {
  setActivePinia(createPinia())
  setApiClient(createBrokerHttpClient({ getBrokerServer: () => useBrokerStore().selectedBroker?.server, getAuthToken: () => '' }))
  useBrokerStore().setBroker({ uuid: 'b', name: 'B', server: peer.origin })
  peer.seen.length = 0
  created = 0
  toast.clear()
  answer = defaultAnswer
  document.body.innerHTML = ''
  vi.spyOn(console, 'log').mockImplementation(() => {})
})

const settled = (check: () => void) => vi.waitFor(check, { timeout: 10_000, interval: 5 })

const valid = (): DemoAccountRequest => ({
  ...defaultDemoRequest(),
  first_name: 'Eva',
  last_name: 'Luna',
  email: 'eva@example.com',
  master_password: 'secret1',
  investor_password: 'secret2',
  group_id: 5,
})

describe('validateDemoForm', () => {
  it.each<[string, Partial<DemoAccountRequest>, string | null]>([
    ['a complete form', {}, null],
    ['an empty e-mail', { email: '' }, null],
    ['no phone at all', { phone: undefined as unknown as string }, null],
    ['no first name', { first_name: '' }, 'First name is required'],
    ['no last name', { last_name: '' }, 'Last name is required'],
    ['an e-mail without the form of an address', { email: 'eva@nowhere' }, 'Invalid email'],
    ['a 5-character master password', { master_password: '12345' }, 'Master password must be at least 6 characters'],
    ['a 5-character investor password', { investor_password: '12345' }, 'Investor password must be at least 6 characters'],
    ['no demo group', { group_id: null }, 'Group is required'],
    // The first broken rule in order is the one shown.
    ['everything wrong', { first_name: '', last_name: '', email: 'x', master_password: '', investor_password: '', group_id: null }, 'First name is required'],
    ['a bad e-mail and short passwords', { email: 'x', master_password: '1', investor_password: '1' }, 'Invalid email'],
    ['both passwords short, no group', { master_password: '1', investor_password: '1', group_id: null }, 'Master password must be at least 6 characters'],
    ['a short investor password and no group', { investor_password: '1', group_id: null }, 'Investor password must be at least 6 characters'],
  ])('%s → %s', (_name, change, message) => {
    expect(validateDemoForm({ ...valid(), ...change })).toBe(message)
  })
})

// The form holds its place while loading, out of sight and out of reach.
const formReady = (w: VueWrapper) => !w.find('[data-testid="demo-form-loading"]').exists() && w.find('form').attributes('inert') === undefined

async function mountForm() {
  const w = mount(DemoForm, { attachTo: document.body })
  expect(w.text()).toContain('Preparing form...')
  await settled(() => expect(formReady(w)).toBe(true))
  return w
}

async function fill(w: Awaited<ReturnType<typeof mountForm>>, fields: Record<string, string>) {
  for (const [name, value] of Object.entries(fields)) await w.find(`input[name="${name}"]`).setValue(value)
}

const FIELDS = { first_name: 'Eva', last_name: 'Luna', email: 'eva@example.com', phone: '+34 600', master_password: 'secret1', investor_password: 'secret2' }
const posts = () => peer.seen.filter((r) => r.method === 'POST')

describe('DemoForm', () => {
  it('creates the account with the first demo group and shows its login in the result dialog', async () => {
    const connect = vi.fn()
    const w = mount(DemoForm, { attachTo: document.body, props: { onGoToConnect: connect } })
    await settled(() => expect(formReady(w)).toBe(true))
    await fill(w, FIELDS)
    await w.find('form').trigger('submit')
    await settled(() => expect(document.querySelector('[data-testid="demo-result"]')).not.toBeNull())
    expect(posts()).toHaveLength(1)
    expect(posts()[0]!.body).toEqual({
      ...FIELDS, state: 'active', leverage: 100, balance: 10000, group_id: 5, country_id: 48,
    })
    const dialog = document.querySelector('[data-testid="demo-result"]')!
    expect(dialog.textContent).toContain('Account Created')
    expect(document.querySelector('[data-testid="demo-result-login"]')!.textContent).toBe('20001')
    expect(document.querySelector('[data-testid="demo-result-name"]')!.textContent).toBe('Eva Luna')
    expect(dialog.textContent).toContain((10000).toLocaleString())
    expect(dialog.textContent).toContain('1:100')

    const button = [...dialog.querySelectorAll('button')].find((b) => b.textContent?.includes('Connect Account'))!
    button.click()
    await flushPromises()
    expect(connect.mock.calls).toEqual([['20001']])
    w.unmount()
  })

  it('keeps the values after "Create Another" and creates a second account', async () => {
    const w = await mountForm()
    await fill(w, FIELDS)
    await w.find('form').trigger('submit')
    await settled(() => expect(document.querySelector('[data-testid="demo-result"]')).not.toBeNull())
    const again = [...document.querySelectorAll('[data-testid="demo-result"] button')].find((b) => b.textContent?.includes('Create Another')) as HTMLButtonElement
    again.click()
    await settled(() => expect(document.querySelector('[data-testid="demo-result"]')).toBeNull())
    expect((w.find('input[name="first_name"]').element as HTMLInputElement).value).toBe('Eva')
    expect((w.find('input[name="master_password"]').element as HTMLInputElement).value).toBe('secret1')
    await w.find('form').trigger('submit')
    await settled(() => expect(document.querySelector('[data-testid="demo-result-login"]')?.textContent).toBe('20002'))
    expect(posts()).toHaveLength(2)
    w.unmount()
  })

  it('shows a 5-character master password as the toast error and sends nothing', async () => {
    const w = await mountForm()
    await fill(w, { ...FIELDS, master_password: '12345' })
    await w.find('form').trigger('submit')
    await flushPromises()
    expect(toastList.value.map((t) => t.title ?? t.description)).toContain('Master password must be at least 6 characters')
    expect(posts()).toHaveLength(0)
    w.unmount()
  })

  it('stops at "Group is required" when the server has no demo group', async () => {
    answer = (req) => (req.url.startsWith('/app/trading-groups/demos') ? { body: { data: [] } } : defaultAnswer(req))
    const w = await mountForm()
    await fill(w, FIELDS)
    await w.find('form').trigger('submit')
    await flushPromises()
    expect(toastList.value.map((t) => t.title ?? t.description)).toContain('Group is required')
    expect(posts()).toHaveLength(0)
    w.unmount()
  })

  it('shows the server refusal and no result', async () => {
    answer = (req) =>
      req.method === 'POST'
        ? { status: 422, body: { message: 'Invalid', errors: [{ field: 'email', message: 'Invalid email' }] } }
        : defaultAnswer(req)
    const w = await mountForm()
    await fill(w, FIELDS)
    await w.find('form').trigger('submit')
    await settled(() => expect(toastList.value).toHaveLength(1))
    expect(toastList.value[0]!.description).toBe('email: Invalid email')
    expect(document.querySelector('[data-testid="demo-result"]')).toBeNull()
    expect((w.find('button[type="submit"]').element as HTMLButtonElement).disabled).toBe(false)
    w.unmount()
  })

  it('stays on "Preparing form..." when the demo groups cannot be loaded', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    answer = () => ({ status: 500, body: { message: 'down' } })
    const w = mount(DemoForm, { attachTo: document.body })
    await settled(() => expect(error).toHaveBeenCalled())
    await flushPromises()
    expect(w.text()).toContain('Preparing form...')
    expect(formReady(w)).toBe(false)
    expect(w.find('form').classes()).toContain('invisible')
    w.unmount()
  })
})
