import { pageLocale } from '@/kit'
/** "Just now", "<m>m ago", "<h>h ago", else the local date and time. */
export function relativeEventTime(iso: string, now: number = Date.now()): string {
  const t = new Date(iso).getTime()
  if (Number.isNaN(t)) return iso
  const ms = now - t
  if (ms < 60_000) return 'Just now'
  if (ms < 3_600_000) return `${Math.floor(ms / 60_000)}m ago`
  if (ms < 86_400_000) return `${Math.floor(ms / 3_600_000)}h ago`
  return new Date(t).toLocaleString(pageLocale())
}

/** A target read as a number with 2 to 10 decimals in the user's locale, else as sent. */
export function formatTarget(target: string | number): string {
  const n = typeof target === 'number' ? target : Number(target)
  if (typeof target === 'string' && target.trim() === '') return target
  if (!Number.isFinite(n)) return String(target)
  return n.toLocaleString(pageLocale(), { minimumFractionDigits: 2, maximumFractionDigits: 10 })
}
