// Bot packages (.xbt): a ZIP with "manifest.json" first, then the bot's source
// ("bot.ts") or its compiled module ("bot.js") with an HMAC over the code.
//
// The signing key ships in every copy of the program, so the signature tells a
// package that was edited by accident or casually; it does not stop a forger.
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate'
import { BOT_PERMISSIONS, withoutTrade, type BotPermission } from '../sdk'
import type { BotRecord } from './botRecord'

export const PACKAGE_EXTENSION = '.xbt'
export const MAX_PACKAGE_BYTES = 10 * 1024 * 1024

const MB = 1024 * 1024
// Caps on what an entry inflates to, checked against the archive's directory
// before anything is inflated (the inflater never writes past the declared size).
const ENTRY_CAPS: Record<string, number> = { 'manifest.json': 1 * MB, 'bot.ts': 10 * MB, 'bot.js': 10 * MB }

const DEFAULT_SIGNING_KEY = 'xbt:integrity:shared-key:2026:v01'
const SIGNING_KEY = (import.meta.env.VITE_BOT_PACKAGE_KEY as string | undefined)?.trim() || DEFAULT_SIGNING_KEY

export type PackageFormat = 'source' | 'compiled'

export interface BotManifest {
  id: string
  name: string
  version: string
  permissions: BotPermission[]
  description?: string
  author?: string
  format: PackageFormat
  signature?: string
}

// ------------------------------------------------------------------ signature

let keyPromise: Promise<CryptoKey> | null = null
function signingKey(): Promise<CryptoKey> {
  keyPromise ??= crypto.subtle.importKey('raw', strToU8(SIGNING_KEY), { name: 'HMAC', hash: 'SHA-256' }, false, [
    'sign',
    'verify',
  ])
  return keyPromise
}

export async function signCode(code: string): Promise<string> {
  const mac = new Uint8Array(await crypto.subtle.sign('HMAC', await signingKey(), strToU8(code)))
  return Array.from(mac, (b) => b.toString(16).padStart(2, '0')).join('')
}

export async function verifyCode(code: string, signature: string): Promise<boolean> {
  if (typeof signature !== 'string' || !/^[0-9a-fA-F]{64}$/.test(signature)) return false
  const bytes = new Uint8Array(32)
  for (let i = 0; i < 32; i++) bytes[i] = parseInt(signature.slice(i * 2, i * 2 + 2), 16)
  return crypto.subtle.verify('HMAC', await signingKey(), bytes, strToU8(code))
}

// ------------------------------------------------------------------ writing

function manifestOf(record: BotRecord, format: PackageFormat, signature?: string): BotManifest {
  const m: BotManifest = {
    id: record.id,
    name: record.name,
    version: record.version,
    permissions: [...(record.permissions ?? [])],
  } as BotManifest
  if (record.description) m.description = record.description
  if (record.author) m.author = record.author
  m.format = format
  if (signature !== undefined) m.signature = signature
  return m
}

function archive(manifest: BotManifest, entry: 'bot.ts' | 'bot.js', text: string): Uint8Array {
  return zipSync({
    'manifest.json': [strToU8(JSON.stringify(manifest, null, 2)), { level: 0 }],
    [entry]: [strToU8(text), { level: 0 }],
  })
}

export function exportSourcePackage(record: BotRecord): Uint8Array {
  return archive(manifestOf(record, 'source'), 'bot.ts', record.source ?? '')
}

export async function exportCompiledPackage(record: BotRecord, code: string): Promise<Uint8Array> {
  return archive(manifestOf(record, 'compiled', await signCode(code)), 'bot.js', code)
}

// ------------------------------------------------------------------ reading

type Failure =
  | { kind: 'open' | 'parse' | 'size'; message: string }
  | { kind: 'manifest' | 'fields' | 'js' | 'signature' | 'tampered' | 'ts' }

const IMPORT_TEXTS = {
  manifest: 'Invalid .xbt file: missing manifest.json',
  fields: 'Invalid manifest: missing required fields (id, name, version)',
  js: 'Invalid .xbt file: compiled format but missing bot.js',
  signature: 'Invalid .xbt file: compiled bot is missing integrity signature',
  tampered: 'Integrity check failed: the compiled bot code has been tampered with',
  ts: 'Invalid .xbt file: missing bot.ts',
}

const VALIDATE_TEXTS = {
  manifest: 'Missing manifest.json',
  fields: 'Invalid manifest: missing required fields',
  js: 'Compiled format but missing bot.js',
  signature: 'Compiled bot is missing integrity signature',
  tampered: 'Integrity check failed: the bot code has been tampered with',
  ts: 'Missing bot.ts',
}

interface Opened {
  manifest: BotManifest
  code: string
}

const fail = (f: Failure): never => {
  throw f
}
const nonEmpty = (v: unknown): v is string => typeof v === 'string' && v !== ''
const sizeText = (bytes: number) => `${Math.round(bytes / MB)} MB`

export const PACKAGE_TOO_LARGE = `Invalid .xbt file: the file is larger than ${sizeText(MAX_PACKAGE_BYTES)}`

function unpack(bytes: Uint8Array): Record<string, Uint8Array> {
  if (bytes.byteLength > MAX_PACKAGE_BYTES) fail({ kind: 'size', message: PACKAGE_TOO_LARGE })
  let oversize = ''
  let files: Record<string, Uint8Array>
  try {
    files = unzipSync(bytes, {
      // Only the entries the format names are inflated; the rest are ignored.
      filter: (f) => {
        const cap = ENTRY_CAPS[f.name]
        if (cap === undefined) return false
        if (f.originalSize > cap) {
          oversize ||= `Invalid .xbt file: ${f.name} is larger than ${sizeText(cap)} uncompressed`
          return false
        }
        return true
      },
    })
  } catch (e) {
    return fail({ kind: 'open', message: (e as Error)?.message ?? '' })
  }
  if (oversize) fail({ kind: 'size', message: oversize })
  return files
}

async function open(bytes: Uint8Array): Promise<Opened> {
  const files = unpack(bytes)
  const manifestBytes = files['manifest.json']
  if (!manifestBytes) fail({ kind: 'manifest' })
  let raw: unknown
  try {
    raw = JSON.parse(strFromU8(manifestBytes))
  } catch (e) {
    fail({ kind: 'parse', message: (e as Error)?.message ?? '' })
  }
  const m = (raw !== null && typeof raw === 'object' ? raw : {}) as Record<string, unknown>
  if (!nonEmpty(m.id) || !nonEmpty(m.name) || !nonEmpty(m.version)) fail({ kind: 'fields' })
  const manifest: BotManifest = {
    id: m.id as string,
    name: m.name as string,
    version: m.version as string,
    permissions: Array.isArray(m.permissions)
      ? m.permissions.filter((p): p is BotPermission => BOT_PERMISSIONS.includes(p as BotPermission))
      : [],
    format: m.format === 'compiled' ? 'compiled' : 'source',
  }
  if (typeof m.description === 'string') manifest.description = m.description
  if (typeof m.author === 'string') manifest.author = m.author
  if (manifest.format === 'compiled') {
    const js = files['bot.js']
    if (!js) fail({ kind: 'js' })
    if (!nonEmpty(m.signature)) fail({ kind: 'signature' })
    manifest.signature = m.signature as string
    const code = strFromU8(js)
    if (!(await verifyCode(code, manifest.signature!))) fail({ kind: 'tampered' })
    return { manifest, code }
  }
  const ts = files['bot.ts']
  if (!ts) fail({ kind: 'ts' })
  return { manifest, code: strFromU8(ts) }
}

function isFailure(e: unknown): e is Failure {
  return !!e && typeof e === 'object' && 'kind' in e && !(e instanceof Error)
}

/**
 * Reads a package into a new bot record, or throws an Error with the reason.
 * The bot keeps the permissions its manifest declares except trade.
 */
export async function importPackage(bytes: Uint8Array): Promise<BotRecord> {
  let opened: Opened
  try {
    opened = await open(bytes)
  } catch (e) {
    if (!isFailure(e)) throw e
    throw new Error('message' in e ? e.message : IMPORT_TEXTS[e.kind])
  }
  const { manifest: m, code } = opened
  const now = Date.now()
  const record: BotRecord = {
    id: m.id,
    name: m.name,
    version: m.version,
    permissions: withoutTrade(m.permissions),
    source: m.format === 'compiled' ? '' : code,
    createdAt: now,
    updatedAt: now,
  }
  if (m.description !== undefined) record.description = m.description
  if (m.author !== undefined) record.author = m.author
  if (m.format === 'compiled') {
    record.compiledCode = code
    record.readOnly = true
    record.signature = m.signature
  }
  return record
}

export type ValidateResult = { valid: true; manifest: BotManifest } | { valid: false; error: string }

/** The import's checks without building a record, for the import dialog. */
export async function validatePackage(bytes: Uint8Array): Promise<ValidateResult> {
  try {
    return { valid: true, manifest: (await open(bytes)).manifest }
  } catch (e) {
    if (!isFailure(e)) return { valid: false, error: (e as Error)?.message || 'Invalid file' }
    return { valid: false, error: 'message' in e ? e.message || 'Invalid file' : VALIDATE_TEXTS[e.kind] }
  }
}
