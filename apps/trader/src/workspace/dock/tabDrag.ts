import { shallowRef } from 'vue'

/** The one tab drag of the page, shared by all panels; null while none runs. */
export interface TabDragState {
  tabId: string
  tabType: string
  sourcePanelId: string
  sourceIndex: number
  startX: number
  startY: number
  isDragging: true
  ghost: HTMLElement
}

export const tabDrag = shallowRef<TabDragState | null>(null)

export function createGhost(title: string, x: number, y: number): HTMLElement {
  const ghost = document.createElement('div')
  ghost.className = 'tab-drag-ghost'
  ghost.textContent = title
  document.body.appendChild(ghost)
  moveGhost(ghost, x, y)
  return ghost
}

export function moveGhost(ghost: HTMLElement, x: number, y: number): void {
  ghost.style.left = `${x}px`
  ghost.style.top = `${y}px`
}

export function dropGhost(ghost: HTMLElement): void {
  ghost.classList.add('tab-drag-ghost--drop')
  setTimeout(() => ghost.remove(), 150)
}

/** The panel element under a page point, if any. */
export function panelAt(x: number, y: number): HTMLElement | null {
  const hit = document.elementFromPoint(x, y)
  return (hit?.closest('[data-panel-id]') as HTMLElement | null) ?? null
}

const OVERLAY = 'tab-drag-overlay'

/** Shows the drop overlay on one panel (or none) and fades it out on the others. */
export function markDropPanel(panel: HTMLElement | null): void {
  for (const el of Array.from(document.querySelectorAll<HTMLElement>(`.${OVERLAY}`))) {
    if (panel && el.parentElement === panel) continue
    if (el.classList.contains(`${OVERLAY}--leaving`)) continue
    el.classList.add(`${OVERLAY}--leaving`)
    setTimeout(() => el.remove(), 200)
  }
  if (panel && !Array.from(panel.children).some((c) => c.classList.contains(OVERLAY) && !c.classList.contains(`${OVERLAY}--leaving`))) {
    const overlay = document.createElement('div')
    overlay.className = OVERLAY
    panel.appendChild(overlay)
  }
}

export function clearDropOverlays(): void {
  for (const el of Array.from(document.querySelectorAll(`.${OVERLAY}`))) el.remove()
}

/** Horizontal centres of the tabs of a panel's tab bar. */
export function tabCentres(panel: HTMLElement): number[] {
  return Array.from(panel.querySelectorAll<HTMLElement>('.tab-bar .tab')).map((t) => {
    const r = t.getBoundingClientRect()
    return r.left + r.width / 2
  })
}
