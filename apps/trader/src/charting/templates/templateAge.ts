import { pageLocale } from '@/kit'
/** How long ago a template changed: "Just now", "<m>m ago", "<h>h ago", "<d>d ago", else the local date. */
export function templateAge(updatedAt: string, now: number = Date.now()): string {
  const t = Date.parse(updatedAt)
  if (!Number.isFinite(t)) return ''
  const minutes = Math.floor((now - t) / 60_000)
  if (minutes < 1) return 'Just now'
  if (minutes < 60) return `${minutes}m ago`
  const hours = Math.floor(minutes / 60)
  if (hours < 24) return `${hours}h ago`
  const days = Math.floor(hours / 24)
  if (days < 7) return `${days}d ago`
  return new Date(t).toLocaleDateString(pageLocale())
}
