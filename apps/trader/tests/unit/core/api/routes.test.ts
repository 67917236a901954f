import { describe, expect, it } from 'vitest'
import { apiRoutes, route, type ApiRoute, type RouteTree } from '@/core/api/routes'
import { assistantRoutes } from '@/assistant/routes'
import { chartTemplateRoutes } from '@/charting/templates/routes'
import { simulatorRoutes } from '@/simulator/sessions/routes'
import { alertRoutes } from '@/trading/alerts/routes'
import { bookRoutes } from '@/trading/book/routes'
import { marketDataRoutes } from '@/trading/market/routes'
import { orderEntryRoutes } from '@/trading/orders/routes'
import { positionRoutes } from '@/trading/positions/routes'
import { reportRoutes } from '@/trading/report/routes'
import fixtureText from '../fixtures/routes.txt?raw'

// One line per route: dotted name, verb, path template.
const fixture = fixtureText
  .trim()
  .split('\n')
  .map((line) => {
    const [name, verb, path] = line.split(' ')
    return { name, verb, path }
  })

// Each folder's table; a dotted name may be declared in one of them only.
const TABLES: Record<string, RouteTree> = {
  apiRoutes,
  assistantRoutes,
  chartTemplateRoutes,
  simulatorRoutes,
  alertRoutes,
  bookRoutes,
  marketDataRoutes,
  orderEntryRoutes,
  positionRoutes,
  reportRoutes,
}

function routesOf(tree: object, prefix = ''): Array<[string, ApiRoute]> {
  return Object.entries(tree).flatMap(([k, v]) =>
    'uri' in v ? [[prefix + k, v as ApiRoute] as [string, ApiRoute]] : routesOf(v, `${prefix}${k}.`),
  )
}

// Fills every {x} with a value of its own so a swapped parameter shows.
function sample(path: string): Record<string, string> {
  return Object.fromEntries([...path.matchAll(/\{(\w+)\}/g)].map(([, k]) => [k, `v-${k}`]))
}

describe('route tables', () => {
  const all = Object.values(TABLES).flatMap((t) => routesOf(t))

  it('together hold exactly the routes of the fixture, each declared once', () => {
    const names = all.map(([n]) => n)
    expect(new Set(names).size).toBe(names.length)
    expect(names.sort()).toEqual(fixture.map((f) => f.name).sort())
  })

  it.each(fixture)('$name is $verb $path', ({ name, verb, path }) => {
    const found = all.find(([n]) => n === name)?.[1]
    expect(found?.method).toBe(verb.toLowerCase())
    const params = sample(path)
    expect(found?.uri(params)).toBe(path.replace(/\{(\w+)\}/g, (_, k) => params[k]))
  })

  it('percent-encodes path parameters so they cannot change the path', () => {
    expect(apiRoutes.accounts.details.uri({ id: '1/../2?x=1#f' })).toBe('/accounts/1%2F..%2F2%3Fx%3D1%23f')
    expect(marketDataRoutes.symbols.getSymbolByCode.uri({ code: 'EUR/USD' })).toBe('/md/symbols/filter?code=EUR%2FUSD')
    expect(route('get', '/md/providers/search?name={name}').uri({ name: 'a&b c' })).toBe('/md/providers/search?name=a%26b%20c')
  })

  it('is read-only', () => {
    expect(Object.isFrozen(apiRoutes)).toBe(true)
    expect(Object.isFrozen(assistantRoutes.ai.conversations)).toBe(true)
    expect(Object.isFrozen(apiRoutes.auth.login)).toBe(true)
  })
})
