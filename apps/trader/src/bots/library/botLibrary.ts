// The durable list of full bot records. Every operation reads the list afresh,
// so windows sharing the storage see each other's changes.
import type { BotRecord } from './botRecord'

export const BOT_LIBRARY_KEY = 'vavediv:bots'

function read(): BotRecord[] {
  try {
    const parsed = JSON.parse(localStorage.getItem(BOT_LIBRARY_KEY) ?? '[]') as unknown
    return Array.isArray(parsed) ? parsed.filter((r): r is BotRecord => !!r && typeof r === 'object' && typeof r.id === 'string') : []
  } catch {
    return []
  }
}

function write(records: BotRecord[]): void {
  localStorage.setItem(BOT_LIBRARY_KEY, JSON.stringify(records))
}

export const BotLibrary = {
  list: read,
  get(id: string): BotRecord | undefined {
    return read().find((r) => r.id === id)
  },
  save(record: BotRecord): BotRecord {
    const all = read()
    const now = Date.now()
    const i = all.findIndex((r) => r.id === record.id)
    const saved = i >= 0 ? { ...record, updatedAt: now } : { ...record, createdAt: now, updatedAt: now }
    if (i >= 0) all[i] = saved
    else all.push(saved)
    write(all)
    return saved
  },
  remove(id: string): void {
    write(read().filter((r) => r.id !== id))
  },
  updateSource(id: string, source: string): void {
    const all = read()
    const r = all.find((x) => x.id === id)
    if (!r) return
    r.source = source
    r.updatedAt = Date.now()
    write(all)
  },
}
