import type { BotPermission } from '../sdk'
import type { SafetyOverride } from '../safety'
import type { BotStatus } from '../host'

/** A bot as the library keeps it. */
export interface BotRecord {
  id: string
  name: string
  version: string
  source: string
  permissions: BotPermission[]
  description?: string
  author?: string
  createdAt: number
  updatedAt: number
  /** An imported compiled bot: no source, not editable. */
  readOnly?: boolean
  compiledCode?: string
  signature?: string
  safetyConfig?: SafetyOverride
}

/** What the bot screens show of a bot. */
export interface BotSummary {
  id: string
  name: string
  version: string
  status: BotStatus
  permissions: BotPermission[]
  description?: string
  author?: string
  createdAt: number
  updatedAt: number
  readOnly?: boolean
}

export interface BotLogEntry {
  timestamp: number
  level: 'info' | 'warn' | 'error' | 'debug'
  message: string
}

export function summaryOf(record: BotRecord, status: BotStatus): BotSummary {
  const s: BotSummary = {
    id: record.id,
    name: record.name,
    version: record.version,
    status,
    permissions: [...(record.permissions ?? [])],
    createdAt: record.createdAt,
    updatedAt: record.updatedAt,
  }
  if (record.description !== undefined) s.description = record.description
  if (record.author !== undefined) s.author = record.author
  if (record.readOnly) s.readOnly = true
  return s
}
