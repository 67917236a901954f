import { defineStore } from 'pinia'
import { apiRequest } from '../api/request'
import { apiRoutes } from '../api/routes'
import { IP_ECHO_URL } from '../config'
import { useBrokerStore } from './broker'
import { storageKey, sealedSerializer } from './persist'
import { log } from '../log'

/** The trading server's account record: the signed-in user. */
export interface TradingAccount {
  id: number
  number?: number | string
  account_type?: string
  first_name?: string
  last_name?: string
  balance?: number | string
  leverage?: number | string
  [field: string]: unknown
}

export interface AccessPermission {
  action: string
  object: string
}

export interface AuthSession {
  loggedUser: TradingAccount | null
  token: string
  roles: string[]
  permissions: AccessPermission[]
  loggedWith: string
}

export interface AuthState extends AuthSession {
  loading: boolean
  error: string | null
}

export interface LoginRequest {
  server?: string
  login: string | number
  password: string
  meta?: Record<string, unknown>
}

export interface LoginResponse {
  account: TradingAccount
  token: string
  roles?: string[]
  permissions?: AccessPermission[]
  logged_with?: string
}

export const LOGIN_NUMBER_MESSAGE = 'Login must be a positive number'

/**
 * The login number as the server expects it: the decimal text of a whole
 * positive number (000123 -> "123"). Anything else, including numbers too
 * large to hold exactly, is refused with undefined.
 */
export function loginNumberText(value: unknown): string | undefined {
  let n: number
  if (typeof value === 'number') {
    n = value
  } else if (typeof value === 'string') {
    const text = value.trim()
    if (!/^\d+$/.test(text)) return undefined
    n = Number(text)
  } else {
    return undefined
  }
  if (!Number.isSafeInteger(n) || n <= 0) return undefined
  return String(n)
}

const IP_LOOKUP_TIMEOUT_MS = 3000

export const useAuthStore = defineStore('auth', {
  state: (): AuthState => ({
    loggedUser: null,
    token: '',
    roles: [],
    permissions: [],
    loggedWith: '',
    loading: false,
    error: '',
  }),
  getters: {
    isAuthed: (s) => !!s.loggedUser && !!s.token,
    hasRole: (s) => (role: string) => s.roles.includes(role),
    can: (s) => (action: string, object: string) => s.permissions.some((p) => p.action === action && p.object === object),
    hasPermission: (s) => (object: string, action: string) =>
      s.permissions.some((p) => p.action === action && p.object === object),
  },
  actions: {
    async login(request: LoginRequest): Promise<LoginResponse> {
      this.loading = true
      this.error = null
      try {
        const brokers = useBrokerStore()
        const selected = brokers.selectedBroker
        if (!selected?.server) throw new Error('No broker selected for login.')
        const login = loginNumberText(request.login)
        if (login === undefined) throw new Error(LOGIN_NUMBER_MESSAGE)
        const data = await apiRequest<LoginResponse>({
          method: apiRoutes.auth.login,
          headers: { 'X-App-Variant': 'trader' },
          body: { ...request, login, meta: { ...(request.meta ?? {}), application: 'trader' } },
        })
        this.loggedUser = data.account
        this.token = data.token
        this.roles = data.roles ?? []
        this.permissions = data.permissions ?? []
        this.loggedWith = data.logged_with ?? ''
        brokers.addOrUpdateActiveBroker(
          selected,
          login,
          request.password,
          data.token,
          data.account?.first_name ?? '',
          data.account?.last_name ?? '',
        )
        return data
      } catch (e) {
        this.error = (e as Error)?.message || 'Login failed'
        throw e
      } finally {
        this.loading = false
      }
    },
    async logout() {
      const token = this.token
      if (token) {
        try {
          await apiRequest({ method: apiRoutes.auth.logout, headers: { Authorization: `Bearer ${token}` } })
        } catch (e) {
          log.warn('⚠️ Logout backend failed', (e as Error)?.message ?? e)
        }
      }
      this.$reset()
    },
    async refreshPermissions() {
      const id = this.loggedUser?.id
      if (id === undefined || id === null) return
      try {
        const data = await apiRequest<{ roles?: string[]; permissions?: AccessPermission[] }>({
          method: apiRoutes.accounts.getPermissions,
          params: { id },
        })
        this.roles = data?.roles ?? []
        this.permissions = data?.permissions ?? []
      } catch (e) {
        log.error('Failed to refresh permissions:', e)
      }
    },
    async getPublicIp(): Promise<string> {
      // A hung outside service must not hold up the login's device data.
      const abort = new AbortController()
      let timer: ReturnType<typeof setTimeout> | undefined
      const timeout = new Promise<never>((_, reject) => {
        timer = setTimeout(() => {
          abort.abort()
          reject(new Error(`IP lookup gave up after ${IP_LOOKUP_TIMEOUT_MS} ms`))
        }, IP_LOOKUP_TIMEOUT_MS)
      })
      try {
        const url = IP_ECHO_URL + (IP_ECHO_URL.includes('?') ? '&' : '?') + 'format=json'
        const lookup = fetch(url, { signal: abort.signal }).then(async (res) => {
          if (!res.ok) throw new Error(`IP lookup failed with status ${res.status}`)
          return (await res.json()) as { ip?: unknown }
        })
        lookup.catch(() => {})
        const body = await Promise.race([lookup, timeout])
        return typeof body?.ip === 'string' && body.ip ? body.ip : 'unknown'
      } catch (e) {
        log.error('Error getting public IP:', e)
        return 'unknown'
      } finally {
        clearTimeout(timer)
      }
    },
  },
  persist: {
    omit: ['loading', 'error'],
    serializer: sealedSerializer(storageKey('auth')),
  },
})
