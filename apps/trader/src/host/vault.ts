// Sealing of the passwords and tokens that persisted stores write. Inside the
// host a web-process extension gives every page of the app origin a frozen
// `__TRADER_VAULT__`; the key never enters page script. Without it (plain
// browser, tests, or a host whose vault could not start) nothing secret is
// persisted: sealing gives "" and sealed values do not open.

interface NativeVault {
  seal(context: string, text: string): string
  open(context: string, text: string): string | null
}

const SEALED_PREFIX = 'pv1:'

function nativeVault(): NativeVault | undefined {
  const v = (globalThis as { __TRADER_VAULT__?: NativeVault }).__TRADER_VAULT__
  return v && typeof v.seal === 'function' && typeof v.open === 'function' ? v : undefined
}

/** True when secrets can be persisted in this page. */
export function vaultAvailable(): boolean {
  return nativeVault() !== undefined
}

/**
 * The stored form of `text` for the field named by `context` (for example
 * "@trader/auth:token"); a value sealed for one context opens under no other.
 * "" stays "" and, without a vault, every secret is stored as "".
 */
export function sealSecret(context: string, text: string): string {
  if (text === '') return ''
  const vault = nativeVault()
  if (!vault) return ''
  try {
    return vault.seal(context, text)
  } catch {
    return '' // e.g. a lone surrogate: refuse rather than store something else
  }
}

/**
 * The text of a stored value, "" for "", and null for anything that is not a
 * value sealed for this context: clear text of older versions, tampered or
 * moved values, and every sealed value when no vault is present.
 */
export function openSecret(context: string, stored: string): string | null {
  if (stored === '') return ''
  if (typeof stored !== 'string' || !stored.startsWith(SEALED_PREFIX)) return null
  const vault = nativeVault()
  if (!vault) return null
  try {
    return vault.open(context, stored)
  } catch {
    return null
  }
}
