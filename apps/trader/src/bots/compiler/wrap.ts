export interface BotModuleMeta {
  id: string
  name: string
  version: string
  permissions: readonly string[]
}

/**
 * The editor's text (the members of one definition object) as a whole module.
 * The body starts on line 7, so the bundler's line numbers count from there.
 */
export function wrapBotSource(meta: BotModuleMeta, body: string): string {
  return [
    'function defineBot(def) { return def; }',
    'export default defineBot({',
    `  id: ${JSON.stringify(meta.id)},`,
    `  name: ${JSON.stringify(meta.name)},`,
    `  version: ${JSON.stringify(meta.version)},`,
    `  permissions: ${JSON.stringify(meta.permissions)},`,
    body,
    '})',
    '',
  ].join('\n')
}
