import { describe, expect, it } from 'vitest'
import { apiRoutes, type ApiRoute } from '@/core/api/routes'
import fixtureText from '../fixtures/routes.txt?raw'

// One line per route: dotted name, verb, path template.
const fixture = fixtureText
  .trim()
  .split('\n')
  .map((line) => {
    const [name, verb, path] = line.split(' ')
    return { name, verb, path }
  })

function routesOf(tree: object, prefix = ''): Array<[string, ApiRoute]> {
  return Object.entries(tree).flatMap(([k, v]) =>
    'uri' in v ? [[prefix + k, v as ApiRoute] as [string, ApiRoute]] : routesOf(v, `${prefix}${k}.`),
  )
}

// Fills every {x} with a value of its own so a swapped parameter shows.
function sample(path: string): Record<string, string> {
  return Object.fromEntries([...path.matchAll(/\{(\w+)\}/g)].map(([, k]) => [k, `v-${k}`]))
}

describe('apiRoutes', () => {
  const all = routesOf(apiRoutes)

  it('holds exactly the routes of the fixture, in 31 groups', () => {
    expect(fixture).toHaveLength(241)
    expect(all.map(([n]) => n).sort()).toEqual(fixture.map((f) => f.name).sort())
    expect(Object.keys(apiRoutes)).toHaveLength(31)
  })

  it.each(fixture)('$name is $verb $path', ({ name, verb, path }) => {
    const route = all.find(([n]) => n === name)?.[1]
    expect(route?.method).toBe(verb.toLowerCase())
    const params = sample(path)
    expect(route?.uri(params)).toBe(path.replace(/\{(\w+)\}/g, (_, k) => params[k]))
  })

  it('percent-encodes path parameters so they cannot change the path', () => {
    expect(apiRoutes.accounts.details.uri({ id: '1/../2?x=1#f' })).toBe('/accounts/1%2F..%2F2%3Fx%3D1%23f')
    expect(apiRoutes.symbols.getSymbolByCode.uri({ code: 'EUR/USD' })).toBe('/md/symbols/filter?code=EUR%2FUSD')
    expect(apiRoutes.providers.getByName.uri({ name: 'a&b c' })).toBe('/md/providers/search?name=a%26b%20c')
  })

  it('is read-only', () => {
    expect(Object.isFrozen(apiRoutes)).toBe(true)
    expect(Object.isFrozen(apiRoutes.providers.sessions)).toBe(true)
    expect(Object.isFrozen(apiRoutes.auth.login)).toBe(true)
  })
})
