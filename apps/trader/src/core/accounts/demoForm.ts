import type { DemoAccountRequest } from '../stores/account'

export const LEVERAGE_CHOICES = [10, 25, 50, 100, 200, 300, 400, 500].map((value) => ({ label: `1:${value}`, value }))

export function defaultDemoRequest(): DemoAccountRequest {
  return {
    first_name: '',
    last_name: '',
    email: '',
    phone: '',
    state: 'active',
    leverage: 100,
    balance: 10000,
    group_id: null,
    master_password: '',
    investor_password: '',
    country_id: 48,
  }
}

const EMAIL = /^[^\s@]+@[^\s@.]+(\.[^\s@.]+)*\.[^\s@.]{2,}$/

const text = (v: unknown) => (typeof v === 'string' ? v : '')

// Checked in this order; the first failure is the one the user sees.
const RULES: Array<[(f: DemoAccountRequest) => boolean, string]> = [
  [(f) => text(f.first_name).length >= 1, 'First name is required'],
  [(f) => text(f.last_name).length >= 1, 'Last name is required'],
  [(f) => text(f.email) === '' || EMAIL.test(text(f.email)), 'Invalid email'],
  [(f) => f.phone === null || f.phone === undefined || typeof f.phone === 'string', 'Invalid form'],
  [(f) => text(f.master_password).length >= 6, 'Master password must be at least 6 characters'],
  [(f) => text(f.investor_password).length >= 6, 'Investor password must be at least 6 characters'],
  [(f) => typeof f.group_id === 'number' && Number.isFinite(f.group_id), 'Group is required'],
]

/** The message of the first rule the form breaks, or null when it may be sent. */
export function validateDemoForm(form: DemoAccountRequest): string | null {
  for (const [ok, message] of RULES) if (!ok(form)) return message || 'Invalid form'
  return null
}
