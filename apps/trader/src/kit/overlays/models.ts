// Pure rules of the context menu, dropdown menu, command palette and tooltip.

export interface ContextMenuItem {
  key?: string
  label?: string
  icon?: unknown
  shortcut?: string
  danger?: boolean
  disabled?: boolean
  separator?: boolean
  heading?: boolean
  children?: ContextMenuItem[]
  keepOpen?: boolean
}

export function isSelectableItem(item: ContextMenuItem): boolean {
  return !item.separator && !item.heading && !item.disabled
}

export function itemKey(item: ContextMenuItem): string {
  return item.key ?? item.label ?? ''
}

export interface CommandItem {
  key: string
  label: string
  group?: string
  icon?: string
  shortcut?: string
  disabled?: boolean
}

export function filterCommands(items: readonly CommandItem[], query: string): CommandItem[] {
  if (!query) return [...items]
  const q = query.toLowerCase()
  return items.filter((i) => i.label.toLowerCase().includes(q))
}

export interface CommandGroup {
  title: string | undefined
  items: { item: CommandItem; index: number }[]
}

/** Groups in the order each first occurs; `index` is the row's place in the filtered list. */
export function groupCommands(items: readonly CommandItem[]): CommandGroup[] {
  const groups: CommandGroup[] = []
  const byTitle = new Map<string | undefined, CommandGroup>()
  items.forEach((item, index) => {
    let g = byTitle.get(item.group)
    if (!g) {
      g = { title: item.group, items: [] }
      byTitle.set(item.group, g)
      groups.push(g)
    }
    g.items.push({ item, index })
  })
  return groups
}

export function shortcutKeys(shortcut: string | undefined): string[] {
  if (!shortcut) return []
  return shortcut.split('+').map((s) => s.trim())
}

/** Single: the item alone, or none when it was the selected one. Multiple: toggled. */
export function nextSelection(
  mode: 'none' | 'single' | 'multiple',
  current: ReadonlySet<string>,
  id: string,
): Set<string> {
  if (mode === 'single') return current.has(id) ? new Set() : new Set([id])
  const next = new Set(current)
  if (next.has(id)) next.delete(id)
  else next.add(id)
  return next
}

// ---- tooltip timing ----

export interface TooltipTimingOptions {
  delay: number
  closeDelay: number
  disabled: boolean
}

/** Show/hide timers of a tooltip; `setShown` is called with the new state. */
export function createTooltipTimer(getOptions: () => TooltipTimingOptions, setShown: (v: boolean) => void) {
  let showTimer: ReturnType<typeof setTimeout> | null = null
  let hideTimer: ReturnType<typeof setTimeout> | null = null
  const cancel = () => {
    if (showTimer !== null) clearTimeout(showTimer)
    if (hideTimer !== null) clearTimeout(hideTimer)
    showTimer = hideTimer = null
  }
  return {
    enter() {
      const o = getOptions()
      if (o.disabled) return
      if (hideTimer !== null) clearTimeout(hideTimer)
      hideTimer = null
      if (showTimer !== null) return
      showTimer = setTimeout(() => { showTimer = null; setShown(true) }, o.delay)
    },
    leave() {
      if (showTimer !== null) clearTimeout(showTimer)
      showTimer = null
      if (hideTimer !== null) clearTimeout(hideTimer)
      hideTimer = setTimeout(() => { hideTimer = null; setShown(false) }, getOptions().closeDelay)
    },
    focus() {
      cancel()
      if (getOptions().disabled) return
      setShown(true)
    },
    hideNow() {
      cancel()
      setShown(false)
    },
    cancel,
  }
}

export const PLACEMENTS = [
  'top', 'top-start', 'top-end', 'bottom', 'bottom-start', 'bottom-end',
  'left', 'left-start', 'left-end', 'right', 'right-start', 'right-end',
] as const
export type Placement = (typeof PLACEMENTS)[number]

export interface TooltipOptions {
  content?: string
  placement?: Placement
  offset?: number
  showArrow?: boolean
  delay?: number
  closeDelay?: number
  disabled?: boolean
  shadow?: 'xs' | 'sm' | 'md' | 'lg'
  class?: string
}

/** Directive value and modifiers to options; the first placement modifier wins. */
export function normalizeTooltipValue(
  value: string | TooltipOptions | null | undefined,
  modifiers: Partial<Record<string, boolean>> = {},
): TooltipOptions {
  const opts: TooltipOptions =
    typeof value === 'string' ? { content: value } : value ? { ...value } : { content: '' }
  const mod = Object.keys(modifiers).find((m) => modifiers[m] && (PLACEMENTS as readonly string[]).includes(m))
  if (mod) opts.placement = mod as Placement
  return opts
}
