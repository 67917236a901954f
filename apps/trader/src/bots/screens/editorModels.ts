// Every open editor holds a text model of its own, so typing in one bot's
// editor never reaches another's. The first editor takes the usual model URI;
// editors opened beside it take numbered ones. A closed editor frees its URI.
export const MAIN_MODEL_URI = 'inmemory://bot/main.ts'

const inUse = new Set<string>()

export function claimModelUri(): string {
  if (!inUse.has(MAIN_MODEL_URI)) {
    inUse.add(MAIN_MODEL_URI)
    return MAIN_MODEL_URI
  }
  for (let n = 2; ; n++) {
    const uri = `inmemory://bot/${n}/main.ts`
    if (!inUse.has(uri)) {
      inUse.add(uri)
      return uri
    }
  }
}

export function releaseModelUri(uri: string): void {
  inUse.delete(uri)
}
