import type { LayoutStore } from '../layout/layoutStore'

/** A detached widget coming back to the main window ("tab:reattach"). */
export interface ReattachRequest {
  type: string
  title: string
  props?: Record<string, unknown>
  state?: Record<string, unknown>
}

/** Opens the returned widget as a new tab in the first panel (or "top-right" when there is none). */
export function receiveReattach(store: LayoutStore, request: ReattachRequest | null | undefined): string | undefined {
  if (!request || typeof request.type !== 'string') return undefined
  const target = store.getAllLeafPanels()[0]?.id ?? 'top-right'
  return store.openTab(
    target,
    { type: request.type, title: request.title, props: request.props ?? {}, state: request.state ?? {}, isPinned: false },
    true,
  )
}
