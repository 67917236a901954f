/** Whether a key event was typed into a field that edits text (input, text area, select, editable). */
export function isEditableTarget(target: EventTarget | null | undefined): boolean {
  const el = target as HTMLElement | null
  if (!el || typeof el !== 'object' || !('tagName' in el)) return false
  const tag = String(el.tagName).toUpperCase()
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true
  return el.isContentEditable === true || (typeof el.closest === 'function' && el.closest('[contenteditable=""],[contenteditable="true"]') !== null)
}

/** The element a key event really started on (inside shadow roots too). */
export function keyOrigin(event: Event): EventTarget | null {
  const path = typeof event.composedPath === 'function' ? event.composedPath() : []
  return path[0] ?? event.target
}

export function fromEditableField(event: Event): boolean {
  return isEditableTarget(keyOrigin(event))
}

/*
 * Which chart has the keyboard: the chart whose element took the last pointer
 * press in this window; a press anywhere else leaves no chart focused. Delete
 * then removes a drawing of that chart only.
 */
const charts = new Set<Element>()
let focused: Element | null = null
let installedOn: Document | null = null

function onPointerDown(event: Event): void {
  const target = event.target as Node | null
  focused = null
  if (!target) return
  for (const el of charts) {
    if (el === target || el.contains(target)) {
      focused = el
      // The chart keeps the browser from moving the focus on a press; a field
      // typed in before would otherwise go on taking the keys meant for the chart.
      const active = el.ownerDocument.activeElement as HTMLElement | null
      if (active && isEditableTarget(active) && !el.contains(active)) active.blur()
      return
    }
  }
}

/** Tracks a chart element for keyboard focus; returns the release. */
export function trackChartFocus(el: Element): () => void {
  charts.add(el)
  const doc = el.ownerDocument
  if (!installedOn && doc) {
    installedOn = doc
    doc.addEventListener('pointerdown', onPointerDown, true)
    doc.addEventListener('mousedown', onPointerDown, true)
  }
  return () => {
    charts.delete(el)
    if (focused === el) focused = null
    if (charts.size === 0 && installedOn) {
      installedOn.removeEventListener('pointerdown', onPointerDown, true)
      installedOn.removeEventListener('mousedown', onPointerDown, true)
      installedOn = null
    }
  }
}

export function isChartFocused(el: Element): boolean {
  return focused === el
}

