// Texts and looks the bot screens share.
import type { KitColor } from '@/kit'
import type { BotStatus } from '../host'
import type { BotPermission } from '../sdk'

export const STATUS_LOOK: Record<BotStatus, { color: KitColor; label: string }> = {
  idle: { color: 'default', label: 'Idle' },
  compiling: { color: 'accent', label: 'Compiling' },
  running: { color: 'success', label: 'Running' },
  error: { color: 'danger', label: 'Error' },
  stopped: { color: 'warning', label: 'Stopped' },
  killed: { color: 'danger', label: 'Killed' },
}

export const PERMISSION_CHOICES: ReadonlyArray<{ label: string; value: BotPermission }> = [
  { label: 'Market', value: 'read-market' },
  { label: 'Trade', value: 'trade' },
  { label: 'Portfolio', value: 'read-portfolio' },
  { label: 'Storage', value: 'storage' },
]

const two = (n: number) => String(n).padStart(2, '0')

/** Local time of a log line: hh:mm:ss.mmm. */
export function logTime(ms: number): string {
  const d = new Date(ms)
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}.${String(d.getMilliseconds()).padStart(3, '0')}`
}

/** "Dec 16, 08:05 AM": the list's last-change line. */
export function shortStamp(ms: number): string {
  return new Date(ms).toLocaleString('en-US', { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' })
}

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`
