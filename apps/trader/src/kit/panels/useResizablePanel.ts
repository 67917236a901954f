import { getCurrentScope, onScopeDispose, ref } from 'vue'
import { holdTextSelection } from './textSelection'

export interface PanelSize {
  w: number
  h: number
}

export interface ResizablePanelOptions {
  initialSize: PanelSize
  minWidth?: number
  minHeight?: number
  maxWidth?: number
  maxHeight?: number
}

/** Resizes a floating panel by a corner handle, within its bounds. */
export function useResizablePanel(options: ResizablePanelOptions) {
  const minW = options.minWidth ?? 0
  const minH = options.minHeight ?? 0
  const maxW = options.maxWidth ?? Infinity
  const maxH = options.maxHeight ?? Infinity
  const size = ref<PanelSize>({ ...options.initialSize })
  let start = { x: 0, y: 0, w: 0, h: 0 }
  let release: (() => void) | null = null

  const onMove = (event: MouseEvent) => {
    size.value = {
      w: Math.min(maxW, Math.max(minW, start.w + event.clientX - start.x)),
      h: Math.min(maxH, Math.max(minH, start.h + event.clientY - start.y)),
    }
  }

  const stop = () => {
    document.removeEventListener('mousemove', onMove)
    document.removeEventListener('mouseup', stop)
    release?.()
    release = null
  }

  const onResizeStart = (event: MouseEvent) => {
    if (release) stop()
    start = { x: event.clientX, y: event.clientY, w: size.value.w, h: size.value.h }
    document.addEventListener('mousemove', onMove)
    document.addEventListener('mouseup', stop)
    release = holdTextSelection()
  }

  if (getCurrentScope()) onScopeDispose(stop)
  return { size, onResizeStart }
}
