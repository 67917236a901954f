/** A widget registry entry as other parts of the application pass it on. */
export interface WidgetEntry {
  id: string
  title: string
  allowMultiple: boolean
}

// The workspace owns the registry; features that open a widget by id ask here,
// so they need not import the workspace.
let lookup: ((id: string) => WidgetEntry | undefined) | null = null

export function setWidgetLookup(fn: ((id: string) => WidgetEntry | undefined) | null): void {
  lookup = fn
}

export function findWidgetEntry(id: string): WidgetEntry | undefined {
  return lookup?.(id)
}
