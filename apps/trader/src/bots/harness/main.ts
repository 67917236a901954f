// A page of the development and test build only: real bot workers and the
// real compiler driven by hand (or by the browser tests through `botBench`),
// until the bot screens exist.
import { BOT_EVENT, BotInstance, botEventBus, wrapBotSource, type BotEvent, type BotPermission } from '@/bots'

const ALL: BotPermission[] = ['trade', 'read-market', 'read-portfolio', 'storage']
const instances = new Map<string, BotInstance>()
const events: BotEvent[] = []

const root = document.getElementById('bot-host')!
root.innerHTML = `
  <textarea id="bot-body" rows="12" cols="80">  onInit(ctx) {\n    ctx.log.info('Hello from the bot worker')\n  },</textarea>
  <div><button id="bot-start">Compile and start</button> <button id="bot-stop">Stop</button></div>
  <pre id="bot-events"></pre>`
const list = root.querySelector('#bot-events')!

botEventBus.on(BOT_EVENT, (e) => {
  events.push(e)
  list.textContent += `${JSON.stringify(e)}\n`
})

function instance(botId: string): BotInstance {
  let bot = instances.get(botId)
  if (!bot) {
    bot = new BotInstance(botId)
    bot.setPermissions(ALL)
    instances.set(botId, bot)
  }
  return bot
}

const bench = {
  events,
  /** Wraps and compiles the body for the bot; the result is the compile's. */
  compile: (botId: string, body: string, permissions: BotPermission[] = ALL) => {
    const bot = instance(botId)
    bot.setPermissions(permissions)
    return bot.compile(wrapBotSource({ id: botId, name: botId, version: '1.0.0', permissions }, body))
  },
  /** Starts the bot; a refusal comes back as its text. */
  start: (botId: string): string => {
    try {
      instance(botId).start()
      return ''
    } catch (e) {
      return (e as Error).message
    }
  },
  stop: (botId: string) => instance(botId).stop(),
  status: (botId: string) => instance(botId).status,
}
Object.assign(window, { botBench: bench })

root.querySelector('#bot-start')!.addEventListener('click', async () => {
  const r = await bench.compile('bench', (root.querySelector('#bot-body') as HTMLTextAreaElement).value)
  if (r.success) bench.start('bench')
})
root.querySelector('#bot-stop')!.addEventListener('click', () => bench.stop('bench'))
