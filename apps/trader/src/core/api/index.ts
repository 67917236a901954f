export { apiRoutes, route, routeTable, type ApiRoute, type ApiRoutes, type HttpMethod, type RouteParams, type RouteTree } from './routes'
export { apiRequest, setApiClient, type ApiRequest } from './request'
export { createBrokerHttpClient, brokerBaseUrl, cleanParams, type BrokerHttpClientOptions } from './brokerClient'
export { crmClient } from './crmClient'
export { createHttpClient, buildQuery, encodeQueryValue, type HttpClient, type HttpRequest } from './http'
export { apiErrorMessages, statusCodeMessage, ApiError, applyErrorBody, type ApiErrorBody } from './errors'

/** Paging record of list answers shaped {items, meta}. */
export interface PageMeta {
  total: number
  page: number
  per_page: number
  last_page: number
}
