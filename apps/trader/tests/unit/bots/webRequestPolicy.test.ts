import { beforeEach, describe, expect, it } from 'vitest'
import { WEBREQUEST_POLICY_KEY, WebRequestPolicy } from '@/bots'

beforeEach(() => localStorage.clear())

const stored = () => JSON.parse(localStorage.getItem(WEBREQUEST_POLICY_KEY)!)

describe('WebRequestPolicy', () => {
  it.each([null, 'not json', '{"enabled":false}', '[]'])('reads %j as filtering on with no rule', (raw) => {
    if (raw !== null) localStorage.setItem(WEBREQUEST_POLICY_KEY, raw)
    expect(WebRequestPolicy.get()).toEqual({ enabled: true, rules: [] })
    expect(WebRequestPolicy.isEnforcementEnabled()).toBe(true)
    expect(WebRequestPolicy.getActivePatterns()).toEqual([])
  })

  it('edits the rules, rewriting the whole record each time', () => {
    WebRequestPolicy.addRule('https://a.com/*', 'A')
    WebRequestPolicy.addRule('https://b.com/*')
    WebRequestPolicy.addRule('https://c.com/*')
    expect(stored()).toEqual({
      enabled: true,
      rules: [
        { pattern: 'https://a.com/*', label: 'A', enabled: true },
        { pattern: 'https://b.com/*', enabled: true },
        { pattern: 'https://c.com/*', enabled: true },
      ],
    })
    WebRequestPolicy.toggleRule(1)
    expect(WebRequestPolicy.getActivePatterns()).toEqual(['https://a.com/*', 'https://c.com/*'])
    WebRequestPolicy.removeRule(0)
    expect(WebRequestPolicy.get().rules.map((r) => [r.pattern, r.enabled])).toEqual([
      ['https://b.com/*', false],
      ['https://c.com/*', true],
    ])
    WebRequestPolicy.setEnabled(false)
    expect(WebRequestPolicy.getActivePatterns()).toEqual([])
    expect(stored().rules).toHaveLength(2)
    WebRequestPolicy.set({ enabled: true, rules: [{ pattern: '*', enabled: true }] })
    expect(WebRequestPolicy.getActivePatterns()).toEqual(['*'])
  })

  it('writes nothing for a position that holds no rule', () => {
    WebRequestPolicy.addRule('https://a.com/*')
    const before = localStorage.getItem(WEBREQUEST_POLICY_KEY)
    localStorage.setItem(WEBREQUEST_POLICY_KEY, before!.replace('true}]', 'true }]'))
    const spaced = localStorage.getItem(WEBREQUEST_POLICY_KEY)
    for (const index of [1, -1, 0.5]) {
      WebRequestPolicy.toggleRule(index)
      WebRequestPolicy.removeRule(index)
    }
    expect(localStorage.getItem(WEBREQUEST_POLICY_KEY)).toBe(spaced)
  })
})
