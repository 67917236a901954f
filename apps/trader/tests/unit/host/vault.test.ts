import { afterEach, describe, expect, it } from 'vitest'
import { openSecret, sealSecret, vaultAvailable } from '@/host/vault'

const g = globalThis as { __TRADER_VAULT__?: unknown }

afterEach(() => {
  delete g.__TRADER_VAULT__
})

describe('vault outside the host', () => {
  it('persists no secret', () => {
    expect(vaultAvailable()).toBe(false)
    expect(sealSecret('@trader/auth:token', 'tok-123')).toBe('')
    expect(sealSecret('@trader/auth:token', '')).toBe('')
  })

  it.each([
    ['a sealed value', 'pv1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA', null],
    ['legacy clear text', 'hunter2', null],
    ['an empty field', '', ''],
  ])('opens %s as %j', (_name, stored, want) => {
    expect(openSecret('@trader/auth:token', stored)).toBe(want)
  })
})

describe('vault inside the host', () => {
  it('fails closed when the host vault throws', () => {
    g.__TRADER_VAULT__ = {
      seal: () => {
        throw new TypeError('seal: context and text must be well-formed UTF-16')
      },
      open: () => {
        throw new TypeError('open: context and text must be well-formed UTF-16')
      },
    }
    expect(sealSecret('@trader/auth:token', 'bad\ud800')).toBe('')
    expect(openSecret('@trader/auth:token', 'pv1:AAAA')).toBeNull()
  })

  it('does not hand clear text to the host vault to open', () => {
    const opened: string[] = []
    g.__TRADER_VAULT__ = { seal: () => 'pv1:x', open: (_c: string, t: string) => (opened.push(t), 'pw') }
    expect(openSecret('@trader/auth:token', 'pw')).toBeNull()
    expect(openSecret('@trader/auth:token', 'pv1:x')).toBe('pw')
    expect(opened).toEqual(['pv1:x'])
  })
})
