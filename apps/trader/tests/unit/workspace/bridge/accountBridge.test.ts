import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { createApp, defineComponent, h, nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { bus, createAppPersistence, useAuthStore, useBrokerStore, type TradingAccount } from '@/core'
import { useAccountBridge } from '@/workspace'
import '@/app'
import { installTestVault } from '../../core/support/testVault'

const EVENTS = ['account:switch', 'account:switched', 'account:connected'] as const

// Pinia applies its plugins once it belongs to an app.
function windowPinia(): Pinia {
  const p = createPinia()
  p.use(createAppPersistence())
  createApp({}).use(p)
  return p
}

let removeVault: () => void
let seen: string[]
const recorders = EVENTS.map((name) => [name, () => seen.push(`${name}@${useAuthStore().token || '-'}`)] as const)

beforeEach(() => {
  localStorage.clear()
  removeVault = installTestVault()
  seen = []
  for (const [name, fn] of recorders) bus.on(name, fn)
})
afterEach(() => {
  for (const [name, fn] of recorders) bus.off(name, fn)
  removeVault()
})

// The main window's workspace, with its own stores.
function mountMain() {
  const pinia = windowPinia()
  setActivePinia(pinia)
  let tokenId: { value: string } = { value: '' }
  const Page = defineComponent({ setup() { tokenId = useAccountBridge().USER_TOKEN_ID; return () => h('div') } })
  const w = mount(Page)
  return { w, pinia, tokenId: () => tokenId.value }
}

// A sign-in made in another window: its stores write local storage.
function signInElsewhere(token: string, user: TradingAccount) {
  const other = windowPinia()
  setActivePinia(other)
  useBrokerStore().setBroker({ uuid: 'b2', name: 'Other', server: 'http://127.0.0.1:9' })
  const auth = useAuthStore()
  auth.token = token
  auth.loggedUser = user
}

describe('the account bridge', () => {
  it('takes the stored sign-in of another window: switch, then the stores, then switched and connected', async () => {
    const main = mountMain()
    useAuthStore().loggedUser = { id: 1, first_name: 'Old', balance: 5 } as TradingAccount
    useAuthStore().token = 'old'
    expect(main.tokenId()).toBe('old-1')
    await nextTick()

    signInElsewhere('tok2', { id: 9, first_name: 'New' })
    await nextTick()
    expect(localStorage.getItem('@trader/auth')).toContain('pv1:')
    setActivePinia(main.pinia)
    bus.emit('account:connect')
    await new Promise((r) => setTimeout(r, 0))

    expect(seen).toEqual(['account:switch@old', 'account:switched@tok2', 'account:connected@tok2'])
    // The user record is replaced whole, not merged with the old one.
    expect(useAuthStore().loggedUser).toEqual({ id: 9, first_name: 'New' })
    expect(useBrokerStore().selectedBroker).toMatchObject({ uuid: 'b2', name: 'Other' })
    expect(main.tokenId()).toBe('tok2-9')
    main.w.unmount()
  })

  it('takes a sign-in whose storage write arrives after its "account:connect", for a while only', async () => {
    const main = mountMain()
    useAuthStore().loggedUser = { id: 1, first_name: 'Old' } as TradingAccount
    useAuthStore().token = 'old'
    await nextTick()
    const storageEvent = async () => {
      setActivePinia(main.pinia)
      window.dispatchEvent(new StorageEvent('storage', { key: '@trader/auth' }))
      await new Promise((r) => setTimeout(r, 0))
    }
    // The other window's write has not reached this one yet: nothing changes.
    bus.emit('account:connect')
    await new Promise((r) => setTimeout(r, 0))
    expect(main.tokenId()).toBe('old-1')
    seen = []

    signInElsewhere('tok2', { id: 9, first_name: 'New' })
    await nextTick()
    await storageEvent()
    expect(seen).toEqual(['account:switch@old', 'account:switched@tok2', 'account:connected@tok2'])
    expect(main.tokenId()).toBe('tok2-9')
    expect(useBrokerStore().selectedBroker).toMatchObject({ uuid: 'b2' })

    // A write that changes nothing here sends nothing.
    seen = []
    await storageEvent()
    expect(seen).toEqual([])

    // Long after the event, other windows' writes are theirs alone again.
    const later = vi.spyOn(Date, 'now').mockReturnValue(Date.now() + 11_000)
    signInElsewhere('tok3', { id: 10, first_name: 'Third' })
    await nextTick()
    await storageEvent()
    later.mockRestore()
    expect(seen).toEqual([])
    expect(main.tokenId()).toBe('tok2-9')
    main.w.unmount()
  })

  it('keeps the token this window holds when the browser has no vault to store it', async () => {
    removeVault()
    const main = mountMain()
    useAuthStore().loggedUser = { id: 3, first_name: 'Here' } as TradingAccount
    useAuthStore().token = 'in-memory'
    await nextTick()
    expect(JSON.parse(localStorage.getItem('@trader/auth')!).token).toBe('')
    bus.emit('account:connect')
    await new Promise((r) => setTimeout(r, 0))
    expect(useAuthStore().token).toBe('in-memory')
    expect(main.tokenId()).toBe('in-memory-3')
    main.w.unmount()
    removeVault = installTestVault()
  })

  it('stops before anything is sent or changed when a stored value is not JSON, and listens only while mounted', async () => {
    const main = mountMain()
    useAuthStore().token = 'keep'
    await nextTick()
    localStorage.setItem('@trader/broker', '{not json')
    bus.emit('account:connect')
    await new Promise((r) => setTimeout(r, 0))
    expect(seen).toEqual([])
    expect(useAuthStore().token).toBe('keep')

    main.w.unmount()
    localStorage.removeItem('@trader/broker')
    bus.emit('account:connect')
    await new Promise((r) => setTimeout(r, 0))
    expect(seen).toEqual([])
  })
})
