import { createPersistedState, type Serializer } from 'pinia-plugin-persistedstate'
import { openSecret, sealSecret } from '@/host'

/** Local-storage key of a persisted store. */
export function storageKey(storeId: string): string {
  return `@trader/${storeId}`
}

const SECRET_FIELDS = new Set(['password', 'token'])

type Transform = (context: string, value: string) => string

// Walks a JSON value and rewrites every `password` and `token` text. The
// context names the store key and the field's place (list indices left out),
// so a sealed value moved to another field does not open.
function mapSecrets(value: unknown, key: string, path: string, fn: Transform): unknown {
  if (Array.isArray(value)) return value.map((item) => mapSecrets(item, key, `${path}[]`, fn))
  if (value === null || typeof value !== 'object') return value
  const out: Record<string, unknown> = {}
  for (const [field, v] of Object.entries(value as Record<string, unknown>)) {
    const here = path ? `${path}.${field}` : field
    out[field] = SECRET_FIELDS.has(field) && typeof v === 'string' ? fn(`${key}:${here}`, v) : mapSecrets(v, key, here, fn)
  }
  return out
}

/** Seals every password and token when the state is written, opens them when it is read. */
export function sealedSerializer(key: string): Serializer {
  return {
    serialize: (state) => JSON.stringify(mapSecrets(state, key, '', (ctx, v) => (v === '' ? '' : sealSecret(ctx, v)))),
    deserialize: (text) =>
      mapSecrets(JSON.parse(text), key, '', (ctx, v) => (v === '' ? '' : (openSecret(ctx, v) ?? ''))) as Record<
        string,
        unknown
      >,
  }
}

/** The persisted-state plugin with this application's key scheme. */
export function createAppPersistence() {
  return createPersistedState({ key: storageKey })
}

/**
 * The persisted value of a store as another window wrote it, secrets opened; an empty
 * record when nothing is stored. Throws when the stored text is not JSON. `text`
 * defaults to what local storage holds now.
 */
export function readPersistedState(
  storeId: string,
  text: string | null = localStorage.getItem(storageKey(storeId)),
): Record<string, unknown> {
  if (text === null) return {}
  const value = sealedSerializer(storageKey(storeId)).deserialize(text)
  if (!value || typeof value !== 'object' || Array.isArray(value)) return {}
  // Without the vault secrets are stored empty: such a field is not held, so a
  // window keeps the one it has in memory.
  for (const field of SECRET_FIELDS) if (value[field] === '') delete value[field]
  return value
}
