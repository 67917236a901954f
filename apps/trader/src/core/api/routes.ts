export type HttpMethod = 'get' | 'post' | 'put' | 'patch' | 'delete'

export type RouteParams = Record<string, unknown>

export interface ApiRoute {
  readonly method: HttpMethod
  /** Path relative to "<server>/app"; path parameters come from the call's params. */
  readonly uri: (params?: RouteParams) => string
}

/**
 * The one way to make a route. Every {name} is taken from params and
 * percent-encoded, so a value holding "/", "?" or "#" can never change which
 * resource is addressed.
 */
export function route(method: HttpMethod, template: string): ApiRoute {
  return Object.freeze({
    method,
    uri: (params?: RouteParams) =>
      template.replace(/\{(\w+)\}/g, (_, key: string) => encodeURIComponent(String(params?.[key]))),
  })
}

export type RouteTree = { readonly [name: string]: ApiRoute | RouteTree }

/**
 * A read-only table of routes grouped by resource. Each folder that calls the
 * trading server declares the routes it calls in a table of its own.
 */
export function routeTable<T extends RouteTree>(tree: T): T {
  for (const value of Object.values(tree)) if (!('uri' in value)) routeTable(value as RouteTree)
  return Object.freeze(tree)
}

/** The routes the core calls: sign-in, accounts and their trading groups. */
export const apiRoutes = routeTable({
  auth: {
    login: route('post', '/auth/login'),
    me: route('get', '/auth/me'),
    logout: route('post', '/auth/logout'),
    logoutAll: route('post', '/auth/logout-all'),
    logoutOthers: route('post', '/auth/logout-others'),
  },
  accounts: {
    list: route('get', '/accounts'),
    create: route('post', '/accounts'),
    createDemo: route('post', '/accounts?demo=true'),
    update: route('put', '/accounts/{id}'),
    delete: route('delete', '/accounts/{id}'),
    details: route('get', '/accounts/{id}'),
    findByParam: route('get', '/accounts'),
    deposit: route('post', '/accounts/{id}/deposit'),
    withdraw: route('post', '/accounts/{id}/withdrawal'),
    assignCredit: route('post', '/accounts/{id}/adjustment'),
    movements: route('get', '/accounts/{id}/transactions'),
    getPermissions: route('get', '/accounts/{id}/permissions'),
    status: route('get', '/accounts/status'),
  },
  tradingGroup: {
    tree: route('get', '/trading-groups/tree'),
    list: route('get', '/trading-groups'),
    listDemo: route('get', '/trading-groups/demos'),
    get: route('get', '/trading-groups/{id}'),
    create: route('post', '/trading-groups'),
    update: route('put', '/trading-groups/{id}'),
  },
})

export type ApiRoutes = typeof apiRoutes
