// The allow-list of bots' web requests, read afresh by every operation; a
// change reaches a bot at its next start.

export const WEBREQUEST_POLICY_KEY = 'vavediv:webrequest-policy'

export interface WebRequestRule {
  pattern: string
  label?: string
  enabled: boolean
}

export interface WebRequestPolicy {
  enabled: boolean
  rules: WebRequestRule[]
}

const fallback = (): WebRequestPolicy => ({ enabled: true, rules: [] })

function read(): WebRequestPolicy {
  try {
    const p = JSON.parse(localStorage.getItem(WEBREQUEST_POLICY_KEY) ?? 'null') as Partial<WebRequestPolicy> | null
    if (!p || typeof p !== 'object' || !Array.isArray(p.rules)) return fallback()
    const rules = p.rules.filter((r): r is WebRequestRule => !!r && typeof r.pattern === 'string')
    return { enabled: p.enabled !== false, rules }
  } catch {
    return fallback()
  }
}

function write(policy: WebRequestPolicy): void {
  localStorage.setItem(WEBREQUEST_POLICY_KEY, JSON.stringify(policy))
}

export const WebRequestPolicy = {
  get: read,
  set: write,
  isEnforcementEnabled: (): boolean => read().enabled,
  setEnabled(enabled: boolean): void {
    write({ ...read(), enabled })
  },
  getActivePatterns(): string[] {
    const p = read()
    return p.enabled ? p.rules.filter((r) => r.enabled).map((r) => r.pattern) : []
  },
  addRule(pattern: string, label?: string): void {
    const p = read()
    p.rules.push(label === undefined ? { pattern, enabled: true } : { pattern, label, enabled: true })
    write(p)
  },
  removeRule(index: number): void {
    const p = read()
    if (!p.rules[index]) return
    p.rules.splice(index, 1)
    write(p)
  },
  toggleRule(index: number): void {
    const p = read()
    const rule = p.rules[index]
    if (!rule) return
    rule.enabled = !rule.enabled
    write(p)
  },
}
