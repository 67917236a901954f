// The body a new bot starts with. The name goes in as a string literal, so any
// name (quotes, backslashes, line breaks) gives a body that compiles.
export function defaultBotBody(name: string): string {
  const say = (text: string) => JSON.stringify(text)
  return [
    '  onInit(ctx) {',
    `    ctx.log.info(${say(`${name} started!`)})`,
    "    ctx.log.info('Hello from the bot worker')",
    '  },',
    '',
    '  onTick(ctx, tick) {',
    '    // Called on every price tick',
    '  },',
    '',
    '  onCandleClose(ctx, candle) {',
    '    // Called when a candle closes',
    '  },',
    '',
    '  onTimer(ctx) {',
    '    // Called on timer interval',
    '  },',
    '',
    '  onDispose(ctx) {',
    `    ctx.log.info(${say(`${name} stopped. Goodbye!`)})`,
    '  },',
  ].join('\n')
}
