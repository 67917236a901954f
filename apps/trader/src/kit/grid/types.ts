import type { ContextMenuItem } from '../overlays/models'

/** What a chosen context-menu entry is told: the entry and the row right-clicked, if any. */
export interface PTableMenuContext {
  item: PTableMenuItem
  row: Record<string, any> | null
}

export interface PTableMenuItem extends ContextMenuItem {
  command?: (context: PTableMenuContext) => void
  children?: PTableMenuItem[]
}
