import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { bus, setWidgetLookup } from '@/core'
import { BotLibrary, BotsListWidget, BotToolbar, disposeBotManager, ExportBotDialog, type BotRecord } from '@/bots'

// The first mount loads the kit's components; a loaded machine takes its time.
vi.setConfig({ testTimeout: 30_000 })

const record = (id: string, name: string, extra: Partial<BotRecord> = {}): BotRecord => ({
  id, name, version: '1.0.0', source: '', permissions: ['read-market', 'trade'], createdAt: 0, updatedAt: 0, ...extra,
})

let opened: unknown[] = []
const onOpen = (p: unknown) => opened.push(p)

beforeEach(() => {
  localStorage.clear()
  document.body.innerHTML = ''
  setActivePinia(createPinia())
  setWidgetLookup((id) => ({ id, title: id, allowMultiple: id === 'botEditor' }))
  opened = []
  bus.on('widget:open-from-menu', onOpen)
})
afterEach(() => {
  bus.off('widget:open-from-menu', onOpen)
  setWidgetLookup(null)
  disposeBotManager()
})

describe('BotsListWidget', () => {
  async function list() {
    BotLibrary.save(record('bot_a', 'Alpha Scalper'))
    BotLibrary.save(record('bot_b', 'Beta', { readOnly: true, compiledCode: 'x', signature: 's' }))
    const w = mount(BotsListWidget, { attachTo: document.body })
    await flushPromises()
    return w
  }
  const names = (w: Awaited<ReturnType<typeof list>>) => w.findAll('[data-testid="bot-row-name"]').map((n) => n.text())

  it.each([
    ['', ['Alpha Scalper', 'Beta']],
    ['SCALP', ['Alpha Scalper']],
    ['bot_b', ['Beta']],
  ])('filters by name or id without regard to case: "%s"', async (q, shown) => {
    const w = await list()
    await w.get('input').setValue(q)
    expect(names(w)).toEqual(shown)
    w.unmount()
  })

  it('says what matched nothing', async () => {
    const w = await list()
    await w.get('input').setValue('zzz')
    expect(w.text()).toContain('No bots match "zzz"')
    expect(w.text()).toContain('Try a different search term.')
    w.unmount()
  })

  it('opens every bot in the editor, a compiled one too, where its permissions are set', async () => {
    const w = await list()
    const [alpha, beta] = w.findAll('[data-testid="bot-row"]')
    expect(beta!.text()).toContain('Compiled')
    expect(beta!.get('[data-testid="bot-row-edit"]').text()).toBe('Open')
    expect(alpha!.get('[data-testid="bot-row-edit"]').text()).toBe('Edit')
    await beta!.trigger('click')
    await alpha!.get('[data-testid="bot-row-edit"]').trigger('click')
    const editor = { id: 'botEditor', title: 'botEditor', allowMultiple: true }
    expect(opened).toEqual([
      { widget: editor, fromMenu: true, data: { botId: 'bot_b' } },
      { widget: editor, fromMenu: true, data: { botId: 'bot_a' } },
    ])
    w.unmount()
  })

  it('deletes only after the trader agrees', async () => {
    const w = await list()
    await w.findAll('[data-testid="bot-row-delete"]')[0]!.trigger('click')
    expect(document.body.textContent).toContain('Are you sure you want to delete Alpha Scalper? This action cannot be undone.')
    expect(BotLibrary.get('bot_a')).toBeDefined()
    ;(document.querySelector('[data-testid="delete-bot-confirm"]') as HTMLElement).click()
    await flushPromises()
    expect([BotLibrary.get('bot_a'), names(w)]).toEqual([undefined, ['Beta']])
    w.unmount()
  })
})

describe('ExportBotDialog', () => {
  it.each([
    [false, 'source', false],
    [true, 'compiled', true],
  ])('read-only %s: preselects %s, source disabled %s, again at every opening', async (readOnly, preset, sourceOff) => {
    const w = mount(ExportBotDialog, { props: { visible: true, botName: 'B', readOnly }, attachTo: document.body })
    const radio = (v: string) =>
      [...document.querySelectorAll<HTMLElement>('[role="radio"]')].find((r) => r.textContent!.includes(v === 'source' ? 'Development' : 'Compiled'))!
    expect(radio(preset).getAttribute('aria-checked')).toBe('true')
    expect(radio('source').getAttribute('aria-disabled') === 'true').toBe(sourceOff)
    radio('compiled').click()
    await w.setProps({ visible: false })
    await w.setProps({ visible: true })
    expect(radio(preset).getAttribute('aria-checked')).toBe('true')
    ;(document.querySelector('[data-testid="export-confirm"]') as HTMLElement).click()
    expect(w.emitted('export')).toEqual([[{ mode: preset }]])
    expect(w.emitted('close')).toHaveLength(1)
    w.unmount()
  })
})

describe('BotToolbar', () => {
  it('unticking a permission sends the others at once, in their order', async () => {
    const w = mount(BotToolbar, { props: { name: 'B', version: '1.0.0', permissions: ['trade', 'read-market', 'storage'], status: 'idle' } })
    const box = w.get('[data-testid="bot-permissions"]').findAll('[role="checkbox"]')[1]!
    await box.trigger('click')
    expect(w.emitted('update:metadata')).toEqual([[{ name: 'B', version: '1.0.0', permissions: ['read-market', 'storage'] }]])
  })

  it('grants a run-only bot the trade it was imported without', async () => {
    const w = mount(BotToolbar, { props: { name: 'B', version: '1.0.0', permissions: ['read-market'], status: 'idle', readOnly: true } })
    expect(w.find('[data-testid="bot-name"]').exists()).toBe(false)
    await w.get('[data-testid="bot-permissions"] [data-permission="trade"] [role="checkbox"]').trigger('click')
    expect(w.emitted('update:metadata')).toEqual([[{ name: 'B', version: '1.0.0', permissions: ['read-market', 'trade'] }]])
  })
})
