import type { ShortcutModifier } from '@/core'

export type ShortcutCategory = 'widgets' | 'layouts' | 'navigation' | 'general'

export interface ShortcutEntry {
  key: string
  modifiers: ShortcutModifier[]
  description: string
  category: ShortcutCategory
  action: () => void | Promise<void>
}

export type KeyLike = Pick<KeyboardEvent, 'key' | 'repeat' | 'metaKey' | 'ctrlKey' | 'shiftKey' | 'altKey'>

export function isMacPlatform(platform: string = typeof navigator === 'undefined' ? '' : navigator.platform): boolean {
  return platform.toUpperCase().includes('MAC')
}

const isLetter = (k: string) => k.length === 1 && k.toLowerCase() !== k.toUpperCase()

/**
 * Does a key event select this entry? "cmd" is Command on a Mac and Ctrl
 * elsewhere. Single-character keys that are not letters ("=", "/", "-", "0")
 * ignore Shift, because many keyboard layouts need Shift to type them.
 */
export function matchesShortcut(e: KeyLike, entry: Pick<ShortcutEntry, 'key' | 'modifiers'>, mac: boolean): boolean {
  if (e.repeat) return false
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key
  const want = entry.key.length === 1 ? entry.key.toLowerCase() : entry.key
  if (key !== want) return false
  const wantsCmd = entry.modifiers.includes('cmd')
  const wantsCtrl = entry.modifiers.includes('ctrl')
  if (wantsCmd && !(mac ? e.metaKey : e.ctrlKey)) return false
  if (mac && e.metaKey && !wantsCmd) return false
  if (wantsCtrl && !e.ctrlKey) return false
  if (e.ctrlKey && !wantsCtrl && !wantsCmd) return false
  const shiftFree = want.length === 1 && !isLetter(want)
  if (!shiftFree && e.shiftKey !== entry.modifiers.includes('shift')) return false
  if (shiftFree && entry.modifiers.includes('shift') && !e.shiftKey) return false
  if (e.altKey !== entry.modifiers.includes('alt')) return false
  return true
}

const MAC_SYMBOLS: Record<ShortcutModifier, string> = { cmd: '⌘', ctrl: '⌃', shift: '⇧', alt: '⌥' }
const PC_SYMBOLS: Record<ShortcutModifier, string> = { cmd: 'Ctrl', ctrl: 'Ctrl', shift: '⇧', alt: 'Alt' }

export function formatKeys(entry: Pick<ShortcutEntry, 'key' | 'modifiers'>, mac: boolean): string {
  const symbols = mac ? MAC_SYMBOLS : PC_SYMBOLS
  const parts = entry.modifiers.map((m) => symbols[m])
  parts.push(entry.key.toUpperCase())
  return parts.join(mac ? ' ' : '+')
}
