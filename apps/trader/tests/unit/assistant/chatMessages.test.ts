// @vitest-environment jsdom
// The sanitiser needs a standard DOM; happy-dom keeps attributes it removes.
import { beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { BotLibrary } from '@/bots'
import { ChatMessages, useAiStore } from '@/assistant'

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
})

const answerWith = (fence: string, code = 'onInit(ctx) {}') => `Aquí tienes:\n\`\`\`${fence}\n${code}\n\`\`\``

describe('ChatMessages', () => {
  it.each([
    ['python', true],
    ['TS', true],
    ['js', true],
    ['json', false],
    ['bash', false],
  ])('a %s block has execute and save buttons: %s', async (language, runnable) => {
    useAiStore().messages = [{ message: answerWith(language), type: 'response' }]
    const w = mount(ChatMessages)
    expect(w.find('[data-testid="code-block-execute"]').exists()).toBe(runnable)
    expect(w.find('[data-testid="code-block-save"]').exists()).toBe(runnable)
    w.unmount()
  })

  it.each([
    ['a file name loses its last ending', 'typescript [mi.bot.ts]', /^mi\.bot$/],
    ['no file name gives a timed name', 'typescript', /^AI Bot .+/],
  ])('saves code as a bot: %s', async (_what, fence, name) => {
    const ai = useAiStore()
    ai.messages = [{ message: answerWith(fence), type: 'response' }]
    const w = mount(ChatMessages)
    await w.get('[data-testid="code-block-save"]').trigger('click')
    await flushPromises()
    const [saved] = BotLibrary.list()
    expect(saved.name).toMatch(name)
    expect(saved.source).toBe('onInit(ctx) {}')
    // Saved without the right to trade, and told where to grant it.
    expect(saved.permissions).toEqual(['read-market', 'read-portfolio', 'storage'])
    expect(ai.messages.at(-1)).toEqual({
      message:
        `Bot **${saved.name}** guardado correctamente. Puedes encontrarlo en el panel de Bots.\n\n` +
        'El trading está desactivado para este bot: para que pueda operar, ábrelo en el Bot Editor y marca la casilla "Trade" de su barra de herramientas.',
      type: 'response',
    })
    w.unmount()
  })

  it('shows a request as plain text and an answer as sanitised Markdown', () => {
    useAiStore().messages = [
      { message: '<b>hola</b>\n**no**', type: 'request' },
      { message: '**sí** <img src=x onerror="window.ran=1">', type: 'response' },
    ]
    const w = mount(ChatMessages)
    const [request, answer] = w.findAll('[data-testid="chat-message"]')
    expect(request.text()).toBe('<b>hola</b>\n**no**')
    expect(request.find('b').exists()).toBe(false)
    expect(answer.find('strong').text()).toBe('sí')
    expect(answer.find('img').exists()).toBe(false)
    w.unmount()
  })
})
