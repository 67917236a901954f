import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { pickDemoBroker, signIn, testVault } from './support/session'
import { traderApi } from './support/tradingApi'

// The assistant in the product's trade workspace, answered by the local server.
const LOGIN = '10001'
let browser: Browser
let opened: PageWithErrors
let page: Page
let api: Awaited<ReturnType<typeof traderApi>>['api']

const trade = () => page.locator('[data-panel-id="top-right"] [data-testid="trade-widget"]')
const chart = () => trade().locator('[data-testid="chart-widget"]').first()
const chat = () => trade().getByTestId('chat-container')
const answers = () => chat().locator('[data-testid="chat-message"][data-type="response"]')
const lastAnswer = () => answers().last()
const streamRequest = (path: string) =>
  page.waitForRequest((r) => r.method() === 'POST' && new URL(r.url()).pathname === `/app/ai/${path}`)

async function ask(text: string): Promise<void> {
  await chat().getByTestId('chat-input-text').fill(text)
  await chat().getByTestId('chat-input-text').press('Enter')
}
const idle = () => expect.poll(() => chat().getByTestId('chat-input-text').isDisabled()).toBe(false)
// Where the chat says the trader grants a bot the right to trade.
const NO_TRADE_YET =
  'El trading está desactivado para este bot: para que pueda operar, ábrelo en el Bot Editor y marca la casilla "Trade" de su barra de herramientas.'
const library = () => page.evaluate(() => JSON.parse(localStorage.getItem('vavediv:bots') ?? '[]') as { id: string; name: string; permissions: string[] }[])

interface Conversation { id: number; title: string }
const conversations = async () => (await api<{ conversations: Conversation[] }>('GET', '/ai/conversations')).conversations

beforeAll(async () => {
  api = (await traderApi(LOGIN)).api
  for (const c of await conversations()) await api('DELETE', `/ai/conversations/${c.id}`)
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('the assistant in the product', () => {
  it("opens from the chart's button in the side pane", async () => {
    await pickDemoBroker(page)
    await signIn(page, LOGIN)
    await expect.poll(() => chart().getAttribute('data-ready')).toBe('true')
    await chart().getByTestId('chat-button').click()
    await chat().waitFor()
    expect(await trade().getByTestId('trade-side-pane').getByTestId('chat-container').count()).toBe(1)
    expect(await chat().getByTestId('chat-input-text').getAttribute('placeholder')).toBe('Pregunta lo que quieras...')
  })

  it('shows a streamed answer whole and continues its conversation', async () => {
    const sent = streamRequest('chat/stream')
    await ask('¿Cómo va EURUSD?')
    expect((await sent).postDataJSON()).toEqual({ message: '¿Cómo va EURUSD?', conversation_id: null })
    await expect.poll(() => lastAnswer().textContent(), { timeout: 20_000 }).toContain('no es una recomendación de inversión')
    await idle()
    expect(await lastAnswer().locator('strong', { hasText: 'EURUSD' }).count()).toBeGreaterThan(0)
    const [made] = await conversations()
    expect(made.title).toBe('¿Cómo va EURUSD?')

    const next = streamRequest('chat/stream')
    await ask('¿Y GBPUSD?')
    expect((await next).postDataJSON()).toEqual({ message: '¿Y GBPUSD?', conversation_id: made.id })
    await expect.poll(() => lastAnswer().textContent(), { timeout: 20_000 }).toContain('tu pregunta número 2')
    await idle()
  })

  it("analyses the chart's symbol and answers risk and bot questions whole", async () => {
    await chat().locator('[data-testid="chat-mode"][data-mode="analyze"]').click()
    expect(await chat().getByTestId('chat-input-text').getAttribute('placeholder')).toBe('Analiza el símbolo actual...')
    const sent = streamRequest('analyze/stream')
    await ask('¿Tendencia?')
    expect((await sent).postDataJSON()).toMatchObject({ symbol: 'EURUSD', message: '¿Tendencia?' })
    await expect.poll(() => lastAnswer().locator('table').count(), { timeout: 20_000 }).toBe(1)
    await idle()

    await chat().locator('[data-testid="chat-mode"][data-mode="risk"]').click()
    await ask('¿Cuánto arriesgo?')
    await expect.poll(() => lastAnswer().locator('h2').textContent()).toBe('Evaluación de riesgo')
    await idle()

    await chat().locator('[data-testid="chat-mode"][data-mode="build-bot"]').click()
    await ask('Un bot RSI')
    const block = lastAnswer().getByTestId('code-block')
    await block.waitFor()
    expect(await block.getByTestId('code-block-filename').textContent()).toBe('RSI Reversal EURUSD.ts')
    expect(await block.getByTestId('code-block-language').textContent()).toBe('TypeScript')
    await block.hover()
    await block.getByTestId('code-block-save').click()
    await expect.poll(() => lastAnswer().textContent()).toContain(NO_TRADE_YET)
    expect((await lastAnswer().textContent())?.trim()).toMatch(
      /^Bot RSI Reversal EURUSD guardado correctamente\. Puedes encontrarlo en el panel de Bots\.\s*El trading/,
    )
    expect((await library()).find((b) => b.name === 'RSI Reversal EURUSD')?.permissions).toEqual(['read-market', 'read-portfolio', 'storage'])
  })

  // The first compile loads the bundler, which a loaded machine takes its time over.
  it('runs the code of an answer as a bot that may not trade', { timeout: 120_000 }, async () => {
    const block = answers().getByTestId('code-block').last()
    await block.hover()
    await block.getByTestId('code-block-execute').click()
    await expect.poll(() => lastAnswer().textContent(), { timeout: 90_000 }).toMatch(/^Bot AI Bot .+ iniciado en EURUSD \(1m\)/)
    expect(await lastAnswer().textContent()).toContain(NO_TRADE_YET)
    expect((await library()).find((b) => b.name.startsWith('AI Bot '))?.permissions).toEqual(['read-market', 'read-portfolio', 'storage'])
  })

  it('shows the start error of code that does not compile', { timeout: 120_000 }, async () => {
    await ask('¿Sirve esto?\n```python\ndef on_tick(ctx):\n    pass\n```')
    const mine = chat().locator('[data-testid="chat-message"][data-type="request"]').last().getByTestId('code-block')
    expect(await mine.getAttribute('data-language')).toBe('python')
    await idle()
    await mine.hover()
    await mine.getByTestId('code-block-execute').click()
    await expect.poll(() => lastAnswer().textContent(), { timeout: 90_000 }).toMatch(/^Error al iniciar AI Bot .+:/)
    expect(await lastAnswer().getByTestId('code-block-body').textContent()).not.toBe('')
  })

  it('lists past conversations and reopens one', async () => {
    await chat().getByTestId('chat-new').click()
    await expect.poll(() => chat().getByTestId('chat-message').count()).toBe(0)
    await chat().getByTestId('chat-history-toggle').click()
    const rows = chat().getByTestId('chat-history-row')
    // The analysis continued the chat's conversation; whole answers keep none.
    await expect.poll(() => rows.count()).toBe(1)
    expect(await rows.getByTestId('chat-history-title').allTextContents()).toEqual(['¿Cómo va EURUSD?'])
    await rows.filter({ hasText: '¿Cómo va EURUSD?' }).click()
    await expect.poll(() => chat().getByTestId('chat-history').count()).toBe(0)
    await expect.poll(() => chat().getByTestId('chat-message').count()).toBe(6)
    expect(await answers().first().textContent()).toContain('EURUSD')

    const next = streamRequest('chat/stream')
    await chat().locator('[data-testid="chat-mode"][data-mode="chat"]').click()
    await ask('¿Y USDJPY?')
    const [reopened] = (await conversations()).filter((c) => c.title === '¿Cómo va EURUSD?')
    expect((await next).postDataJSON()).toMatchObject({ conversation_id: reopened.id })
    await idle()
  })

  it("closes with the chart's button", async () => {
    await chart().getByTestId('chat-button').click()
    await expect.poll(() => trade().getByTestId('trade-side-pane').count()).toBe(0)
  })

  it('lets the trader grant trade where the chat says: the Bot Editor toolbar\'s "Trade" box', async () => {
    const saved = (await library()).find((b) => b.name === 'RSI Reversal EURUSD')!
    await page.locator('[data-rail-key="bots"]').click()
    await page.locator('[data-rail-key="botsList"]').click()
    await page.locator(`[data-testid="bot-row"][data-bot-id="${saved.id}"]`).getByTestId('bot-row-edit').click()
    const trade = page.locator(`[data-testid="bot-editor-widget"][data-bot-id="${saved.id}"] [data-permission="trade"]`)
    expect(await trade.textContent()).toBe('Trade')
    expect(await trade.getByRole('checkbox').getAttribute('aria-checked')).toBe('false')
    await trade.getByRole('checkbox').click()
    await expect.poll(async () => (await library()).find((b) => b.id === saved.id)?.permissions).toContain('trade')
  })

  it('logs no console errors', () => {
    expect(opened.errors).toEqual([])
  })
})
