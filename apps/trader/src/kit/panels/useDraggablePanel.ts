import { getCurrentScope, onScopeDispose, ref, type Ref } from 'vue'
import { holdTextSelection } from './textSelection'

export interface PanelPosition {
  x: number
  y: number
}

export interface DraggablePanelOptions {
  panelRef: Ref<HTMLElement | null | undefined>
  initialPos?: PanelPosition
  constrainToParent?: boolean
}

/** Moves a floating panel by a grip; the panel's left/top follow the pointer. */
export function useDraggablePanel(options: DraggablePanelOptions) {
  const constrain = options.constrainToParent ?? true
  const pos = ref<PanelPosition>({ ...(options.initialPos ?? { x: 0, y: 0 }) })
  let offsetX = 0
  let offsetY = 0
  let release: (() => void) | null = null

  const onMove = (event: MouseEvent) => {
    const panel = options.panelRef.value
    if (!panel) return
    const parent = panel.parentElement
    let left: number
    let top: number
    if (constrain && parent) {
      const box = parent.getBoundingClientRect()
      const own = panel.getBoundingClientRect()
      left = clamp(event.clientX - box.left - offsetX, 0, box.width - own.width)
      top = clamp(event.clientY - box.top - offsetY, 0, box.height - own.height)
    } else {
      left = event.clientX - offsetX
      top = event.clientY - offsetY
    }
    panel.style.left = `${left}px`
    panel.style.top = `${top}px`
  }

  const stop = () => {
    document.removeEventListener('mousemove', onMove)
    document.removeEventListener('mouseup', onUp)
    release?.()
    release = null
  }

  const onUp = () => {
    const panel = options.panelRef.value
    pos.value = {
      x: parseFloat(panel?.style.left ?? '') || 0,
      y: parseFloat(panel?.style.top ?? '') || 0,
    }
    stop()
  }

  const onDragStart = (event: MouseEvent) => {
    const panel = options.panelRef.value
    if (!panel) return
    const own = panel.getBoundingClientRect()
    offsetX = event.clientX - own.left
    offsetY = event.clientY - own.top
    if (release) stop()
    document.addEventListener('mousemove', onMove)
    document.addEventListener('mouseup', onUp)
    release = holdTextSelection()
  }

  if (getCurrentScope()) onScopeDispose(stop)
  return { pos, onDragStart }
}

// The upper bound wins over 0 only when the panel fits; a panel wider than
// its parent sits at 0.
function clamp(value: number, min: number, max: number): number {
  return Math.max(min, Math.min(value, max))
}
