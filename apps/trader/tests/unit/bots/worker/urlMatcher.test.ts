import { describe, expect, it } from 'vitest'
import { createUrlMatcher } from '@/bots'

describe('allow-list matcher', () => {
  it('refuses everything with no pattern', () => {
    expect(createUrlMatcher([])('https://api.good.com/')).toBe(false)
  })

  it.each([
    // pattern, url, allowed
    ['https://api.good.com/*', 'https://api.good.com/v1/prices?x=1', true],
    ['https://api.good.com/*', 'https://api.good.com/', true],
    ['https://api.good.com/*', 'https://api.good.com', false],
    ['https://api.good.com/*', 'https://API.good.com/v1', false],
    ['https://api.good.com/*', 'https://api.good.com.evil.com/v1', false],
    ['*', 'ftp://anything/at/all', true],
    ['*', '', true],
    ['https://api.good.com/v1', 'https://api.good.com/v1', true],
    ['https://api.good.com/v1', 'https://api.good.com/v1/', false],
    ['https://api.good.com/v1', 'xhttps://api.good.com/v1', false],
    ['https://a.b/x.json', 'https://a.b/xxjson', false],
    ['https://a.b/q?x=1', 'https://a.b/qx=1', false],
    ['https://a.b/q?x=1', 'https://a.b/q?x=1', true],
    ['https://a.b/(x)+[y]{z}|^$\\', 'https://a.b/(x)+[y]{z}|^$\\', true],
    ['https://a.b/*/end', 'https://a.b/one/two/end', true],
    ['https://a.b/*', 'https://a.b/line\nbreak', true],
    // A wildcard in the authority stays inside it.
    ['https://*.good.com/*', 'https://api.good.com/v1', true],
    ['https://*.good.com/*', 'https://evil.com/.good.com/', false],
    ['https://*.good.com/*', 'https://evil.com\\.good.com/', false],
    ['https://*.good.com/*', 'https://evil.com?.good.com/', false],
    ['https://*.good.com/*', 'https://evil.com#.good.com/', false],
    ['https://good.com*/*', 'https://good.com@evil.com/x', false],
    ['https://good.com*/*', 'https://good.com:8443/x', true],
    ['http*://good.com/*', 'https://evil.com/?://good.com/', false],
    ['http*://good.com/*', 'https://good.com/x', true],
    ['https://*.good.com', 'https://a.good.com', true],
  ])('%s against %j: %s', (pattern, url, allowed) => {
    expect(createUrlMatcher([pattern])(url)).toBe(allowed)
  })

  it('allows a URL that any of its patterns matches', () => {
    const allowed = createUrlMatcher(['https://a.com/*', 'https://b.com/*'])
    expect([allowed('https://b.com/x'), allowed('https://c.com/x')]).toEqual([true, false])
  })
})
