import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import { ZarnKit } from '@/kit'
import { WebRequestPolicy, WEBREQUEST_POLICY_KEY } from '@/bots'
import { WebRequestWhitelistDialog } from '@/workspace'
import '@/app'

let w: VueWrapper | null = null
beforeEach(() => localStorage.clear())
afterEach(() => {
  w?.unmount()
  w = null
  document.body.innerHTML = ''
})

const q = (sel: string) => document.body.querySelector<HTMLElement>(sel)
const text = () => q('[data-testid="webrequest-dialog"]')?.textContent ?? ''
const button = (label: string) => [...document.body.querySelectorAll('button')].find((b) => b.textContent?.trim() === label)!
async function typePattern(value: string) {
  const input = q('input[aria-label="URL pattern"]') as HTMLInputElement
  input.value = value
  input.dispatchEvent(new Event('input'))
  await nextTick()
  return input
}

async function open(visible = true) {
  w = mount(WebRequestWhitelistDialog, { props: { visible }, global: { plugins: [ZarnKit] }, attachTo: document.body })
  await nextTick()
}

describe('the web-request allow-list dialog', () => {
  it('refuses other schemes and stores a valid pattern trimmed, which the worker then receives', async () => {
    await open()
    expect(text()).toContain('No rules defined.')
    expect(text()).toContain('All bot HTTP requests will be blocked.')

    for (const bad of ['ftp://x.org/*', 'api.example.com', ' httpx://a']) {
      await typePattern(bad)
      expect(text()).toContain('Pattern must start with http:// or https://')
      expect(button('Add').hasAttribute('disabled')).toBe(true)
    }
    const input = await typePattern('   https://api.example.com/*  ')
    expect(text()).not.toContain('Pattern must start')
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }))
    await nextTick()
    expect(input.value).toBe('')
    await typePattern('http://b.org/x')
    button('Add').click()
    await nextTick()

    expect(JSON.parse(localStorage.getItem(WEBREQUEST_POLICY_KEY)!).rules).toEqual([
      { pattern: 'https://api.example.com/*', enabled: true },
      { pattern: 'http://b.org/x', enabled: true },
    ])
    expect(WebRequestPolicy.getActivePatterns()).toEqual(['https://api.example.com/*', 'http://b.org/x'])
    expect([...document.body.querySelectorAll('[data-testid="webrequest-rule"] .font-mono')].map((r) => r.textContent)).toEqual(['https://api.example.com/*', 'http://b.org/x'])
  })

  it('toggles a rule, removes one and turns enforcement off', async () => {
    WebRequestPolicy.set({ enabled: true, rules: [{ pattern: 'https://a.org/*', label: 'A', enabled: true }, { pattern: 'https://b.org/*', enabled: true }] })
    await open()
    expect(text()).toContain('A')
    ;(document.body.querySelector('[data-testid="webrequest-rule"] [role="checkbox"], [data-testid="webrequest-rule"] input[type="checkbox"]') as HTMLElement).click()
    await nextTick()
    expect(WebRequestPolicy.getActivePatterns()).toEqual(['https://b.org/*'])
    ;(document.body.querySelectorAll('button[aria-label="Remove rule"]')[1] as HTMLElement).click()
    await nextTick()
    expect(WebRequestPolicy.get().rules.map((r) => r.pattern)).toEqual(['https://a.org/*'])
    ;(document.body.querySelector('[data-testid="webrequest-dialog"] [role="switch"]') as HTMLElement).click()
    await nextTick()
    expect(WebRequestPolicy.isEnforcementEnabled()).toBe(false)
  })

  it('reads the policy again whenever it is shown, and Close asks to be hidden', async () => {
    await open(false)
    WebRequestPolicy.addRule('https://late.org/*')
    await w!.setProps({ visible: true })
    await nextTick()
    expect(text()).toContain('https://late.org/*')
    expect(text()).not.toContain('All bot HTTP requests will be blocked.')
    button('Close').click()
    expect(w!.emitted('close')).toHaveLength(1)
  })
})
