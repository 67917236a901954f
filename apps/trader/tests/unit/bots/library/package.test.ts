import { strFromU8, strToU8, unzipSync, zipSync, type Zippable } from 'fflate'
import { describe, expect, it } from 'vitest'
import {
  BOT_PERMISSIONS,
  exportCompiledPackage,
  exportSourcePackage,
  importPackage,
  signCode,
  validatePackage,
  verifyCode,
  type BotRecord,
} from '@/bots'

const record: BotRecord = {
  id: 'bot_1_abcdef',
  name: 'Mean reverter',
  version: '1.2.0',
  source: '  onInit(ctx) { ctx.log.info("hi") },',
  permissions: ['read-market', 'trade'],
  author: 'Ana',
  createdAt: 1,
  updatedAt: 2,
}
const CODE = 'export default { id: "bot_1_abcdef", onInit(ctx) { ctx.log.info("é") } }\n'

/** The entries of an archive in their order, with how each is stored. */
function entries(bytes: Uint8Array) {
  const seen: { name: string; compression: number }[] = []
  const files = unzipSync(bytes, { filter: (f) => (seen.push({ name: f.name, compression: f.compression }), true) })
  return { seen, text: (name: string) => strFromU8(files[name]) }
}

/** A package rebuilt from parts, each entry deflated unless stored is asked. */
const pack = (files: Record<string, string | Uint8Array>, level: 0 | 6 = 6) =>
  zipSync(Object.fromEntries(Object.entries(files).map(([k, v]) => [k, [typeof v === 'string' ? strToU8(v) : v, { level }]])) as Zippable)

async function compiledParts(code = CODE) {
  const e = entries(await exportCompiledPackage(record, code))
  return { manifest: JSON.parse(e.text('manifest.json')), code: e.text('bot.js') }
}

describe('bot packages', () => {
  it('writes the manifest first, then the code, both stored, and reads them back', async () => {
    const src = entries(exportSourcePackage(record))
    expect(src.seen).toEqual([{ name: 'manifest.json', compression: 0 }, { name: 'bot.ts', compression: 0 }])
    expect(src.text('manifest.json')).toBe(
      JSON.stringify({ id: record.id, name: record.name, version: '1.2.0', permissions: ['read-market', 'trade'], author: 'Ana', format: 'source' }, null, 2),
    )
    expect(await importPackage(exportSourcePackage(record))).toMatchObject({ id: record.id, source: record.source, author: 'Ana' })

    const compiled = await exportCompiledPackage(record, CODE)
    const c = entries(compiled)
    expect(c.seen.map((s) => s.name)).toEqual(['manifest.json', 'bot.js'])
    const manifest = JSON.parse(c.text('manifest.json'))
    expect(Object.keys(manifest)).toEqual(['id', 'name', 'version', 'permissions', 'author', 'format', 'signature'])
    expect(manifest.signature).toMatch(/^[0-9a-f]{64}$/)
    expect(await importPackage(compiled)).toMatchObject({ source: '', compiledCode: CODE, readOnly: true, signature: manifest.signature })
    expect(await validatePackage(compiled)).toMatchObject({ valid: true, manifest: { format: 'compiled', name: record.name } })
  })

  it('reads compressed archives and ignores entries it does not know', async () => {
    const r = await importPackage(pack({ 'README.txt': 'x', 'manifest.json': '{"id":"a","name":"A","version":"1"}', 'bot.ts': 'body' }))
    expect(r).toMatchObject({ id: 'a', source: 'body', permissions: [] })
  })

  it('verifies the code, not the manifest; upper-case hex verifies too', async () => {
    const { manifest, code } = await compiledParts()
    // One byte of the code changed.
    const tampered = pack({ 'manifest.json': JSON.stringify(manifest), 'bot.js': code.replace('é', 'e') })
    await expect(importPackage(tampered)).rejects.toThrow('Integrity check failed: the compiled bot code has been tampered with')
    expect(await validatePackage(tampered)).toEqual({ valid: false, error: 'Integrity check failed: the bot code has been tampered with' })

    const renamed = { ...manifest, name: 'Other', permissions: ['storage'] }
    expect(await importPackage(pack({ 'manifest.json': JSON.stringify(renamed), 'bot.js': code }))).toMatchObject({ name: 'Other', permissions: ['storage'] })

    const sig = await signCode(code)
    expect(await verifyCode(code, sig.toUpperCase())).toBe(true)
    for (const bad of ['', sig.slice(2), `${sig.slice(0, 63)}g`, await signCode(code + ' ')]) expect(await verifyCode(code, bad)).toBe(false)
  })

  // The signing key ships in every copy, so anyone can make a package that verifies.
  it.each<[string, () => Promise<Uint8Array>]>([
    ['an exported source package', async () => exportSourcePackage({ ...record, permissions: [...BOT_PERMISSIONS] })],
    ['an exported compiled package', async () => exportCompiledPackage({ ...record, permissions: [...BOT_PERMISSIONS] }, CODE)],
    [
      'a compiled package made outside with the program\'s key',
      async () => {
        const code = 'module.exports = { default: { onInit(ctx) { ctx.order.send({}) } } }'
        const manifest = { id: 'x', name: 'X', version: '1', permissions: [...BOT_PERMISSIONS], format: 'compiled', signature: await signCode(code) }
        return pack({ 'manifest.json': JSON.stringify(manifest), 'bot.js': code })
      },
    ],
    ['a source package that asks for trade only', async () => pack({ 'manifest.json': '{"id":"a","name":"A","version":"1","permissions":["trade"]}', 'bot.ts': 'x' })],
  ])('imports %s with the permissions it declares but trade', async (_, make) => {
    const bytes = await make()
    const declared = ((await validatePackage(bytes)) as { manifest: { permissions: string[] } }).manifest.permissions
    expect(declared).toContain('trade')
    const r = await importPackage(bytes)
    expect(r.permissions).toEqual(declared.filter((p) => p !== 'trade'))
  })

  it('refuses broken packages with the import\'s and the dialog\'s texts', async () => {
    const { manifest, code } = await compiledParts()
    const { signature: _s, ...unsigned } = manifest
    const cases: [string, Uint8Array, string, string][] = [
      ['no manifest', pack({ 'bot.ts': 'x' }), 'Invalid .xbt file: missing manifest.json', 'Missing manifest.json'],
      ['no name', pack({ 'manifest.json': '{"id":"a","name":"","version":"1"}', 'bot.ts': 'x' }), 'Invalid manifest: missing required fields (id, name, version)', 'Invalid manifest: missing required fields'],
      ['manifest not an object', pack({ 'manifest.json': 'null', 'bot.ts': 'x' }), 'Invalid manifest: missing required fields (id, name, version)', 'Invalid manifest: missing required fields'],
      ['compiled without code', pack({ 'manifest.json': JSON.stringify(manifest), 'bot.ts': 'x' }), 'Invalid .xbt file: compiled format but missing bot.js', 'Compiled format but missing bot.js'],
      ['compiled unsigned', pack({ 'manifest.json': JSON.stringify(unsigned), 'bot.js': code }), 'Invalid .xbt file: compiled bot is missing integrity signature', 'Compiled bot is missing integrity signature'],
      ['other format reads as source', pack({ 'manifest.json': JSON.stringify({ ...unsigned, format: 'other' }), 'bot.js': code }), 'Invalid .xbt file: missing bot.ts', 'Missing bot.ts'],
    ]
    for (const [name, bytes, importText, validateText] of cases) {
      await expect(importPackage(bytes), name).rejects.toThrow(importText)
      expect(await validatePackage(bytes), name).toEqual({ valid: false, error: validateText })
    }
    // What the JSON parser and the ZIP reader say, as they say it.
    const unparsable = pack({ 'manifest.json': '{', 'bot.ts': 'x' })
    const parserText = (() => { try { JSON.parse('{') } catch (e) { return (e as Error).message } })()
    await expect(importPackage(unparsable)).rejects.toThrow(parserText)
    const damaged = strToU8('PK not an archive')
    const zipText = (await validatePackage(damaged)) as { error: string }
    expect(zipText.error).not.toBe('')
    await expect(importPackage(damaged)).rejects.toThrow(zipText.error)
  })

  it('refuses oversize packages and entries that would inflate past their cap, before inflating', async () => {
    const big = new Uint8Array(10 * 1024 * 1024 + 1)
    await expect(importPackage(big)).rejects.toThrow('Invalid .xbt file: the file is larger than 10 MB')
    // Zeros deflate a thousandfold: a small file whose manifest would inflate to 2 MB.
    const bomb = pack({ 'manifest.json': new Uint8Array(2 * 1024 * 1024), 'bot.ts': 'x' })
    expect(bomb.byteLength).toBeLessThan(20_000)
    const text = 'Invalid .xbt file: manifest.json is larger than 1 MB uncompressed'
    await expect(importPackage(bomb)).rejects.toThrow(text)
    expect(await validatePackage(bomb)).toEqual({ valid: false, error: text })
  })
})
