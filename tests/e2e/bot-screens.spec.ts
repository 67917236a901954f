import { createHmac } from 'node:crypto'
import { readFileSync } from 'node:fs'
import { strToU8, zipSync } from 'fflate'
import { afterAll, beforeAll, describe, expect, inject, it, vi } from 'vitest'
import type { Browser, Locator, Page, Request } from 'playwright-core'
import { inWebKit, launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { pickDemoBroker, signIn, testVault } from './support/session'
import { traderApi } from './support/tradingApi'

// The bot screens of the product: opened from the rail, a bot written in the
// code editor, compiled, run with Live Trading off and on against the local
// server, exported and imported through the dialogs.
const LOGIN = '10002'
// The editor's files and the bundler are large; a loaded machine takes a while to start them.
const SLOW = { timeout: 60_000 }
vi.setConfig({ testTimeout: 120_000 })
const BROKEN = '  onInit(ctx) { const = 1 },'
const TIMED = "  onTimer(ctx) { ctx.log.info('timer ' + Date.now()) }, onDispose(ctx) { ctx.log.info('Goodbye') },"
// One line each: the editor indents and closes brackets as lines are typed.
const ORDERING =
  "  async onInit(ctx) { try { const r = await ctx.order.send({ symbol: 'EURUSD', side: 'buy', type: 'market', volume: 0.01 }); ctx.log.info('sent ' + r.orderId) } catch (e) { ctx.log.warn('refused ' + e.message) } },"

// A compiled package made outside the program: the key every copy ships with signs
// its code, so it verifies like an exported one, and its manifest asks for everything.
const PACKAGE_KEY = 'xbt:integrity:shared-key:2026:v01'
function forgedPackage(): Buffer {
  const code = `module.exports = { default: { ${ORDERING} } }`
  const manifest = {
    id: 'forged', name: 'Forged', version: '1.0.0', permissions: ['trade', 'read-market', 'read-portfolio', 'storage'],
    format: 'compiled', signature: createHmac('sha256', PACKAGE_KEY).update(code, 'utf8').digest('hex'),
  }
  return Buffer.from(zipSync({ 'manifest.json': strToU8(JSON.stringify(manifest, null, 2)), 'bot.js': strToU8(code) }))
}

let browser: Browser
let opened: PageWithErrors
let page: Page
let api: Awaited<ReturnType<typeof traderApi>>['api']
let accountId = 0
const requests: Request[] = []

const list = () => page.getByTestId('bots-list-widget')
const tab = (title: string) => page.locator('[data-panel-id="top-right"] .tab').filter({ hasText: title })
const editors = () => page.getByTestId('bot-editor-widget')
const output = () => page.getByTestId('bot-output-widget')
const logLines = () => output().getByTestId('log-message').allTextContents()
const orderPosts = () => requests.filter((r) => r.method() === 'POST' && new URL(r.url()).pathname === '/app/orders')

// The editor's visible text (monaco draws spaces as no-break spaces).
const shownText = async (editor: Locator) =>
  ((await editor.locator('.view-lines').textContent()) ?? '').replace(/\u00a0/g, ' ')

async function replaceText(editor: Locator, text: string): Promise<void> {
  await editor.locator('.view-lines').click()
  await page.keyboard.press('ControlOrMeta+a')
  await page.keyboard.press('Delete')
  await page.keyboard.insertText(text)
}

async function openBotManager(p: Page): Promise<void> {
  await p.locator('[data-rail-key="bots"]').click()
  await p.locator('[data-rail-key="botsList"]').click()
  await p.getByTestId('bots-list-widget').waitFor()
}

beforeAll(async () => {
  const trader = await traderApi(LOGIN)
  api = trader.api
  accountId = trader.accountId
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
  page.on('request', (r) => requests.push(r))
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('the bot screens in the product', () => {
  it('opens the bot list from the rail; a first bot opens in the code editor beside the output', async () => {
    await pickDemoBroker(page)
    await signIn(page, LOGIN)
    await openBotManager(page)
    expect(await list().textContent()).toContain('No trading bots yet')
    await list().getByRole('button', { name: 'Create your first bot' }).click()
    const editor = editors().first()
    await expect.poll(() => editor.getByTestId('bot-code-editor').getAttribute('data-ready'), SLOW).toBe('true')
    await output().waitFor()
    // The editor draws its lines a frame after it is ready.
    await expect.poll(() => shownText(editor)).toContain('ctx.log.info("New Bot started!")')
    expect(await list().getByTestId('bot-row-name').allTextContents()).toEqual(['New Bot'])
    // The editor's files came from the app itself.
    const monacoFiles = requests.filter((r) => new URL(r.url()).pathname.startsWith('/assets/monaco/'))
    expect(monacoFiles.map((r) => new URL(r.url()).origin)).toEqual(Array(4).fill(new URL(inject('appUrl')).origin))
  })

  it('offers Save once the text changes, and saves it', async () => {
    const editor = editors().first()
    const save = editor.getByTestId('bot-save')
    expect(await save.isDisabled()).toBe(true)
    await replaceText(editor, TIMED)
    await expect.poll(() => save.isEnabled()).toBe(true)
    await save.click()
    await expect.poll(() => save.isDisabled()).toBe(true)
    expect(await editor.getByTestId('bot-unsaved').count()).toBe(0)
    const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('vavediv:bots') ?? '[]') as { source: string }[])
    expect(saved.map((r) => r.source)).toEqual([TIMED])
  })

  it('calls a running bot\'s onTimer every second, and its onDispose on Stop', async () => {
    const editor = editors().first()
    await editor.getByTestId('bot-start').click()
    await output().getByRole('tab', { name: /^Logs/ }).click()
    const stamps = async () => (await logLines()).flatMap((l) => (/^timer (\d+)$/.exec(l) ? [Number(l.slice(6))] : []))
    await expect.poll(async () => (await stamps()).length, SLOW).toBeGreaterThanOrEqual(4)
    const seen = await stamps()
    // Never two in the same second; a loaded machine may space them wider.
    for (let i = 1; i < seen.length; i++) expect(seen[i] - seen[i - 1]).toBeGreaterThanOrEqual(900)
    await editor.getByTestId('bot-stop').click()
    await expect.poll(logLines, SLOW).toContain('Goodbye')
    expect(await editor.getByTestId('bot-status').textContent()).toBe('Stopped')
    const atStop = (await stamps()).length
    await new Promise((r) => setTimeout(r, 2500))
    expect((await stamps()).length).toBe(atStop)
  })

  it('shows a failed compile in the output\'s Compilation tab, one ERROR row per message', async () => {
    const editor = editors().first()
    await replaceText(editor, BROKEN)
    expect(await editor.getByTestId('bot-unsaved').count()).toBe(1)
    await editor.getByTestId('bot-compile').click()
    const rows = output().getByTestId('compilation-row')
    await expect.poll(() => rows.count(), SLOW).toBeGreaterThan(0)
    expect(await rows.first().textContent()).toMatch(/^ERROR.*\(line 7\)/)
    expect(await output().getByTestId('compilation-summary').textContent()).toMatch(/^\d+ errors?$/)
    expect(await editor.getByTestId('bot-status').textContent()).toBe('Error')
    // Compiling saved the text first.
    expect(await editor.getByTestId('bot-unsaved').count()).toBe(0)
  })

  it('runs the bot with Live Trading off: its order is refused and said so in the logs', async () => {
    const editor = editors().first()
    await replaceText(editor, ORDERING)
    expect(await editor.getByTestId('live-trading-label').textContent()).toContain('Live Trading OFF')
    await editor.getByTestId('bot-start').click()
    await output().getByRole('tab', { name: /^Logs/ }).click()
    await expect.poll(logLines, SLOW).toContain('[Trade] Order rejected: Trading is disabled')
    expect((await logLines()).some((l) => l.startsWith('refused '))).toBe(true)
    expect(orderPosts()).toHaveLength(0)
    await editor.getByTestId('bot-stop').click()
    await expect.poll(() => editor.getByTestId('bot-status').textContent()).toBe('Stopped')
  })

  it('with the toolbar\'s switch on, the bot\'s order reaches the local server', async () => {
    const editor = editors().first()
    await editor.getByTestId('live-trading-switch').click()
    expect(await editor.getByTestId('live-trading-label').textContent()).toContain('Live Trading ON')
    expect(await page.evaluate(() => localStorage.getItem('vavediv:bots-trading-enabled'))).toBe('true')
    await editor.getByTestId('bot-start').click()
    await expect.poll(() => orderPosts().length, SLOW).toBe(1)
    const clientId = (orderPosts()[0]!.postDataJSON() as { client_order_id: string }).client_order_id
    await expect.poll(async () => {
      const orders = await api<{ items?: { client_order_id: string }[] } | { client_order_id: string }[]>('GET', `/orders?account_id=${accountId}`)
      return (Array.isArray(orders) ? orders : orders.items ?? []).some((o) => o.client_order_id === clientId)
    }).toBe(true)
    await expect.poll(async () => (await logLines()).some((l) => l.startsWith('sent '))).toBe(true)
    expect(await list().getByTestId('bots-running').textContent()).toBe('1 running')
    await editor.getByTestId('bot-stop').click()
    await editor.getByTestId('live-trading-switch').click()
  })

  it('exports the bot as source and imports the file back through the list\'s dialog', async () => {
    const editor = editors().first()
    await editor.getByTestId('bot-export').click()
    const dialog = page.getByTestId('export-bot-dialog')
    expect(await dialog.getByRole('radio', { name: /Development/ }).getAttribute('aria-checked')).toBe('true')
    const download = page.waitForEvent('download')
    await dialog.getByTestId('export-confirm').click()
    const file = await (await download).path()
    expect((await download).suggestedFilename()).toBe('New Bot.xbt')

    await tab('Trading Bots').click()
    await list().getByTestId('bots-import').click()
    const importDialog = page.getByTestId('import-bot-dialog')
    await importDialog.locator('input[type="file"]').setInputFiles({ name: 'copy.xbt', mimeType: 'application/zip', buffer: readFileSync(file) })
    const details = importDialog.getByTestId('import-details')
    await details.waitFor()
    expect(await details.textContent()).toContain('Source (editable)')
    expect(await details.textContent()).toContain('Name: New Bot')
    await importDialog.getByTestId('import-confirm').click()
    await expect.poll(() => list().getByTestId('bot-row').count()).toBe(2)
  })

  it('keeps each open editor\'s own text', async () => {
    const [, imported] = await list().getByTestId('bot-row').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-bot-id')!))
    await list().locator(`[data-bot-id="${imported}"]`).getByTestId('bot-row-edit').click()
    await expect.poll(() => editors().count()).toBe(2)
    const first = editors().first()
    const second = page.locator(`[data-testid="bot-editor-widget"][data-bot-id="${imported}"]`)
    await expect.poll(() => second.getByTestId('bot-code-editor').getAttribute('data-ready'), SLOW).toBe('true')
    await replaceText(second, '  onInit(ctx) { ctx.log.info("second") },')
    await expect.poll(() => shownText(second)).toContain('"second"')
    // The first editor sits in its own tab; bring it forward and read it.
    await tab('Bot Editor').first().click()
    await expect.poll(() => shownText(first)).toContain("ctx.log.warn('refused ' + e.message)")
    expect(await shownText(first)).not.toContain('"second"')
  })

  it('imports a compiled bot that asks to trade without trade, which the editor\'s toolbar grants', async () => {
    await tab('Trading Bots').click()
    await list().getByTestId('bots-import').click()
    const importDialog = page.getByTestId('import-bot-dialog')
    await importDialog.locator('input[type="file"]').setInputFiles({ name: 'forged.xbt', mimeType: 'application/zip', buffer: forgedPackage() })
    const details = importDialog.getByTestId('import-details')
    await details.waitFor()
    expect(await details.textContent()).toContain('Compiled (run-only)')
    expect(await details.textContent()).toContain('Permissions: read-market, read-portfolio, storage')
    expect(await details.getByTestId('import-no-trade').count()).toBe(1)
    await importDialog.getByTestId('import-confirm').click()
    const row = list().locator('[data-testid="bot-row"][data-bot-id="forged"]')
    await row.waitFor()
    const permissions = () =>
      page.evaluate(() => (JSON.parse(localStorage.getItem('vavediv:bots') ?? '[]') as { id: string; permissions: string[] }[]).find((b) => b.id === 'forged')?.permissions)
    expect(await permissions()).toEqual(['read-market', 'read-portfolio', 'storage'])

    // Run-only, it still opens in the editor, with every switch but Trade on.
    expect(await row.getByTestId('bot-row-edit').textContent()).toBe('Open')
    await row.getByTestId('bot-row-edit').click()
    const editor = page.locator('[data-testid="bot-editor-widget"][data-bot-id="forged"]')
    await editor.waitFor()
    const box = (p: string) => editor.locator(`[data-permission="${p}"]`).getByRole('checkbox')
    expect(await box('trade').getAttribute('aria-checked')).toBe('false')
    expect(await box('read-market').getAttribute('aria-checked')).toBe('true')
    await editor.getByTestId('live-trading-switch').click()
    expect(await editor.getByTestId('live-trading-label').textContent()).toContain('Live Trading ON')

    const posted = orderPosts().length
    await editor.getByTestId('bot-start').click()
    await output().getByRole('tab', { name: /^Logs/ }).click()
    await expect.poll(logLines, SLOW).toContain("[Permissions] Permission denied: bot lacks 'trade' permission")
    expect(await logLines()).toContain("refused Permission denied: bot lacks 'trade' permission")
    expect(orderPosts()).toHaveLength(posted)
    await editor.getByTestId('bot-stop').click()
    await expect.poll(() => editor.getByTestId('bot-status').textContent()).toBe('Stopped')

    await box('trade').click()
    await expect.poll(permissions).toEqual(['read-market', 'trade', 'read-portfolio', 'storage'])
    await editor.getByTestId('bot-start').click()
    await expect.poll(() => orderPosts().length, SLOW).toBe(posted + 1)
    await expect.poll(async () => (await logLines()).some((l) => l.startsWith('sent '))).toBe(true)
    await editor.getByTestId('bot-stop').click()
    await editor.getByTestId('live-trading-switch').click()
  })

  it('logs no console errors', () => {
    expect(opened.errors).toEqual([])
  })
})

// Changing a file on its way to the page needs the browser's request routing,
// which the WebKitGTK layer's driver does not have; the check runs in the page's
// own code, the same in both engines.
describe.skipIf(inWebKit)('a code editor file that does not match its digest', () => {
  it('is refused, and the bot stays editable in a plain text area', async () => {
    // The editor's files load only when an editor opens, so the route set after the page loads sees them.
    const other = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
    await other.page.route(/\/assets\/monaco\/editor-[^/]+\.js$/, async (route) => {
      const res = await route.fetch()
      const body = await res.body()
      body[100] ^= 0x01
      await route.fulfill({ response: res, body })
    })
    await pickDemoBroker(other.page)
    await signIn(other.page, LOGIN)
    await openBotManager(other.page)
    await other.page.getByRole('button', { name: 'Create your first bot' }).click()
    const editor = other.page.getByTestId('bot-editor-widget')
    const fallback = editor.getByTestId('bot-code-fallback')
    await fallback.waitFor(SLOW)
    expect(await editor.getByTestId('bot-code-editor-error').textContent()).toMatch(/editor-[0-9a-f]+\.js was refused: its SHA-256 digest does not match/)
    expect(await editor.locator('.monaco-editor').count()).toBe(0)
    await fallback.fill('  onInit(ctx) { ctx.log.info("plain") },')
    await editor.getByTestId('bot-save').click()
    const saved = await other.page.evaluate(() => JSON.parse(localStorage.getItem('vavediv:bots') ?? '[]') as { source: string }[])
    expect(saved.some((r) => r.source.includes('"plain"'))).toBe(true)
    await other.context.close()
    expect(other.errors.filter((e) => !e.includes('[BotCodeEditor]'))).toEqual([])
  })
})
